#include "tls/rsa.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#ifdef _WIN32
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

#include <cstdlib>
#include <functional>
#include <string>

#include "base/base64.h"
#include "sandbox.h"
#include "tls/evpdigest.h"

using tessel::Buffer;
using tessel::String;
// OpenSSL's headers declare a global RSA too.
using RsaKey = tessel::tls::RSA;
using vexlan::testing::readFile;
using vexlan::testing::TempDir;
using vexlan::testing::writeFile;

namespace {

#ifndef _WIN32
// Runs a shell command; the test fails when it does not succeed.
void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
}
#endif

String text(const std::string& s) {
    return String::copy(s);
}

#ifdef _WIN32
// What the openssl command writes on Linux, through the library: a P-256 key pair
// ("ec.pem", "ec_pub.pem"), the RSA key `privatePem` encrypted with "secret"
// ("encrypted.pem") and in the traditional form ("traditional.pem").
void writeKeyForms(const std::string& privatePem, const TempDir& dir) {
    auto pemOf = [](const std::function<int(BIO*)>& write) {
        BIO* out = BIO_new(BIO_s_mem());
        EXPECT_EQ(write(out), 1);
        char* data = nullptr;
        long length = BIO_get_mem_data(out, &data);
        std::string pem(data, static_cast<size_t>(length));
        BIO_free(out);
        return pem;
    };
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    ASSERT_NE(ec, nullptr);
    writeFile(dir.file("ec.pem"), pemOf([ec](BIO* out) {
                  return PEM_write_bio_PrivateKey(out, ec, nullptr, nullptr, 0, nullptr, nullptr);
              }));
    writeFile(dir.file("ec_pub.pem"),
              pemOf([ec](BIO* out) { return PEM_write_bio_PUBKEY(out, ec); }));
    EVP_PKEY_free(ec);

    BIO* in = BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size()));
    EVP_PKEY* rsa = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(rsa, nullptr);
    writeFile(dir.file("encrypted.pem"), pemOf([rsa](BIO* out) {
                  char password[] = "secret";
                  return PEM_write_bio_PKCS8PrivateKey(out, rsa, EVP_aes_256_cbc(), password, 6,
                                                       nullptr, nullptr);
              }));
    writeFile(dir.file("traditional.pem"), pemOf([rsa](BIO* out) {
                  return PEM_write_bio_PrivateKey_traditional(out, rsa, nullptr, nullptr, 0,
                                                              nullptr, nullptr);
              }));
    EVP_PKEY_free(rsa);
}
#endif

// One 2048-bit key pair for the whole executable: generating keys is slow.
class RSATest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        RsaKey key;
        ASSERT_TRUE(key.generate(2048));
        s_private = new std::string(key.privateKeyPem().toStd());
        s_public = new std::string(key.publicKeyPem().toStd());
        writeFile(s_dir->file("private.pem"), *s_private);
        writeFile(s_dir->file("public.pem"), *s_public);
    }
    static void TearDownTestSuite() {
        delete s_private;
        delete s_public;
        delete s_dir;
    }

    static TempDir* s_dir;
    static std::string* s_private;
    static std::string* s_public;
};

TempDir* RSATest::s_dir = nullptr;
std::string* RSATest::s_private = nullptr;
std::string* RSATest::s_public = nullptr;

}  // namespace

TEST_F(RSATest, GeneratedKeysAreWrittenInTheStandardPemForms) {
    // A 2048-bit SubjectPublicKeyInfo: header, six lines of 64, one of 8, footer = 451 bytes.
    EXPECT_EQ(s_public->size(), 451u);
    EXPECT_EQ(s_public->rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(s_private->rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);  // PKCS#8, clear

    RsaKey pub;
    ASSERT_TRUE(pub.loadKey(text(*s_public), "", true));
    EXPECT_EQ(pub.bits(), 2048);
    EXPECT_EQ(pub.size(), 256);
    EXPECT_TRUE(pub.privateKeyPem().isEmpty());
    EXPECT_EQ(pub.publicKeyPem().toStd(), *s_public);
}

TEST_F(RSATest, SignatureRoundTripAndTampering) {
    RsaKey priv;
    ASSERT_TRUE(priv.loadKey(text(*s_private), "", false));
    RsaKey pub;
    ASSERT_TRUE(pub.loadKey(text(*s_public), "", true));

    std::string message = "1.0.0hostcheck2024-01-01" + std::string(44, 'A');
    Buffer signature = priv.sign(Buffer(message.data(), static_cast<uint32_t>(message.size())));
    ASSERT_EQ(signature.length(), 256u);
    EXPECT_TRUE(pub.verifySignature(message.data(), static_cast<int>(message.size()), signature));
    EXPECT_TRUE(priv.verifySignature(message.data(), static_cast<int>(message.size()), signature));

    std::string changed = message;
    changed[3] ^= 1;
    EXPECT_FALSE(pub.verifySignature(changed.data(), static_cast<int>(changed.size()), signature));
    EXPECT_FALSE(
        pub.verifySignature(message.data(), static_cast<int>(message.size()) - 1, signature));

    for (uint32_t at : {0u, 128u, 255u}) {
        Buffer bad(signature.data(), signature.length());
        bad.mutableData()[at] ^= 0x40;
        EXPECT_FALSE(pub.verifySignature(message.data(), static_cast<int>(message.size()), bad))
            << "byte " << at;
    }
}

TEST_F(RSATest, SignatureOfAnyOtherSizeIsRefused) {
    RsaKey priv;
    ASSERT_TRUE(priv.loadKey(text(*s_private), "", false));
    Buffer data("payload", 7);
    Buffer good = priv.sign(data);
    ASSERT_EQ(good.length(), 256u);

    Buffer shorter(good.data(), 255);
    Buffer longer(good.data(), 256);
    longer.append("\0", 1);
    for (const Buffer& sig : {Buffer(), Buffer(good.data(), 1), shorter, longer}) {
        EXPECT_FALSE(priv.verifySignature(data.data(), 7, sig)) << sig.length();
    }
    // The longer one starts with the valid signature: only its size refuses it.
    EXPECT_TRUE(priv.verifySignature(data.data(), 7, good));
    EXPECT_FALSE(priv.verifySignature(data.data(), -1, good));
}

#ifndef _WIN32
// The openssl command line tool exists on Linux only.
TEST_F(RSATest, CompatibleWithTheOpensslCommand) {
    // What the openssl tool signs (PKCS#1 v1.5 over SHA-1) verifies here, and the other way.
    std::string message = "2.4.1vpn2024-05-06" + std::string(43, 'x') + "=";
    writeFile(s_dir->file("message"), message);
    run("openssl dgst -sha1 -sign " + s_dir->file("private.pem") + " -out " +
        s_dir->file("cli.sig") + " " + s_dir->file("message"));
    std::string cliSig = readFile(s_dir->file("cli.sig"));

    RsaKey pub;
    ASSERT_TRUE(pub.loadKey(text(*s_public), "", true));
    EXPECT_TRUE(pub.verifySignature(message.data(), static_cast<int>(message.size()),
                                    Buffer(cliSig.data(), static_cast<uint32_t>(cliSig.size()))));

    RsaKey priv;
    ASSERT_TRUE(priv.loadKey(text(*s_private), "", false));
    Buffer ours = priv.sign(Buffer(message.data(), static_cast<uint32_t>(message.size())));
    writeFile(s_dir->file("ours.sig"),
              std::string(reinterpret_cast<const char*>(ours.data()), ours.length()));
    run("openssl dgst -sha1 -verify " + s_dir->file("public.pem") + " -signature " +
        s_dir->file("ours.sig") + " " + s_dir->file("message") + " >/dev/null");
}
#endif  // _WIN32

TEST_F(RSATest, LoadKeyAcceptsOnlyTheRequestedRsaBlock) {
    TempDir dir;
#ifndef _WIN32
    run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
        dir.file("ec.pem"));
    run("openssl pkey -in " + dir.file("ec.pem") + " -pubout -out " + dir.file("ec_pub.pem"));
    run("openssl pkcs8 -topk8 -in " + s_dir->file("private.pem") + " -passout pass:secret -out " +
        dir.file("encrypted.pem"));
    run("openssl rsa -in " + s_dir->file("private.pem") + " -traditional -out " +
        dir.file("traditional.pem"));
#else
    // No openssl command under Wine: the same forms through the library.
    writeKeyForms(*s_private, dir);
#endif
    std::string truncated = s_public->substr(0, 200);

    struct Case {
        std::string name;
        std::string pem;
        const char* password;
        bool isPublic;
        bool loads;
    };
    const Case cases[] = {
        {"public block as public", *s_public, "", true, true},
        {"public block as private", *s_public, "", false, false},
        {"private block as public", *s_private, "", true, false},
        {"private block as private", *s_private, "", false, true},
        {"traditional RSA private block", readFile(dir.file("traditional.pem")), "", false, true},
        {"encrypted, right password", readFile(dir.file("encrypted.pem")), "secret", false, true},
        {"encrypted, wrong password", readFile(dir.file("encrypted.pem")), "Secret", false, false},
        {"encrypted, no password", readFile(dir.file("encrypted.pem")), "", false, false},
        {"EC public key", readFile(dir.file("ec_pub.pem")), "", true, false},
        {"EC private key", readFile(dir.file("ec.pem")), "", false, false},
        {"truncated", truncated, "", true, false},
        {"not PEM", "hello", "", true, false},
        {"empty", "", "", true, false},
    };
    for (const Case& c : cases) {
        RsaKey key;
        ASSERT_TRUE(key.loadKey(text(*s_public), "", true));
        EXPECT_EQ(key.loadKey(text(c.pem), text(c.password), c.isPublic), c.loads) << c.name;
        // A failed load keeps no key, not even the previous one.
        EXPECT_EQ(key.hasKey(), c.loads) << c.name;
        EXPECT_EQ(key.size(), c.loads ? 256 : 0) << c.name;
        // Failures leave nothing behind in OpenSSL's per-thread error queue.
        EXPECT_EQ(ERR_peek_error(), 0ul) << c.name;
    }
}

TEST_F(RSATest, SigningWithoutAPrivateKeyIsLoggedAndEmpty) {
    RsaKey none;
    RsaKey pub;
    ASSERT_TRUE(pub.loadKey(text(*s_public), "", true));
    for (RsaKey* key : {&none, &pub}) {
        vexlan::testing::LogCapture capture;
        EXPECT_TRUE(key->sign(Buffer("x", 1)).isEmpty());
        EXPECT_TRUE(capture.contains("TRACE tls.RSA.sign Cannot compute signature!"));
    }
    Buffer anything(256);
    EXPECT_FALSE(none.verifySignature("x", 1, anything));
}
