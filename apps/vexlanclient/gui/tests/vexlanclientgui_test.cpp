// The single-instance name of a start parameter.
#include "vexlanclient/gui/vexlanclientgui.h"

#include <gtest/gtest.h>

#include <string>

#include "tls/evpdigest.h"
#include "vexlanclient/gui/instancedigest_platform.h"

namespace {

TEST(InstanceNameTest, IsTheSha1OfTheParameterInBase64WithoutSlashes) {
    const struct {
        const char* parameter;
        const char* name;
    } cases[] = {
        {"abc", "vexlanclient:qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
        {"https://gw.example.com/?lang=de", "vexlanclient:iHaD2B8zzAcDInpDGoJt7_CJWoY="},
        {"p6", "vexlanclient:gm8FwfkqT0E4kjB4Uqcph_DiO+4="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(instanceName(c.parameter), wxString::FromUTF8(c.name)) << c.parameter;
    }
}

TEST(InstanceNameTest, ParametersThatDifferInOneByteGetDifferentNames) {
    const wxString a = instanceName("vexlan://id@gw.example.com/");
    const wxString b = instanceName("vexlan://id@gw.example.com/ ");
    EXPECT_NE(a, b);
    for (const wxString& name : {a, b}) {
        EXPECT_EQ(name.length(), 13u + 28u);
        EXPECT_TRUE(name.EndsWith(wxS("=")));
        EXPECT_EQ(name.Find(wxS('/')), wxNOT_FOUND);
    }
}

// The system's digest where it is not OpenSSL's: the same bytes as OpenSSL's SHA-1 for inputs
// of every length around the 64-byte blocks, with every byte value.
TEST(InstanceNameTest, DigestIsOpenSslSha1) {
    std::string input;
    for (int length = 0; length <= 260; ++length) {
        const tessel::String bytes(input.data(), static_cast<uint32_t>(input.size()));
        tessel::tls::EVPDigest sha1("sha1");
        sha1.update(input.data(), static_cast<uint32_t>(input.size()));
        EXPECT_EQ(vexlan::detail::instanceDigest(bytes).hex(), sha1.finish().hex())
            << "length " << length;
        input.push_back(static_cast<char>(length * 151 + 7));
    }
}

}  // namespace
