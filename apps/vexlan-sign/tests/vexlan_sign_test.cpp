#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/file.h"
#include "sandbox.h"
#include "vexlan_component_key.h"
#include "vexlanclient/componentfetch.h"
#include "vexlanclient/signeddll.h"
#include "zlib/zip.h"

namespace fs = std::filesystem;
using tessel::String;
using vexlan::testing::LogCapture;
using vexlan::testing::readFile;
using vexlan::testing::TempDir;
using vexlan::testing::writeFile;

namespace {

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

#ifdef _WIN32
// For the command interpreter (the test's texts hold no quotes), with "/" as "\\".
std::string quote(const std::string& s) {
    std::string q = s;
    for (char& c : q) {
        if (c == '/')
            c = '\\';
    }
    return "\"" + q + "\"";
}

// The text the tool wrote, with the console's line ends turned back into "\n".
std::string readOutput(const std::string& path) {
    std::string text = readFile(path);
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    }
    return lines;
}
#else
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string readOutput(const std::string& path) {
    return readFile(path);
}
#endif

// Runs the tool with `args`; standard output and error are captured.
ToolRun tool(const TempDir& dir, const std::vector<std::string>& args) {
    std::string command = quote(VEXLAN_SIGN_TOOL);
    for (const std::string& a : args)
        command += " " + quote(a);
#ifdef _WIN32
    command += " >" + quote(dir.file(".out")) + " 2>" + quote(dir.file(".err")) + " <NUL";
    // The interpreter takes the outer quotes off the whole line.
    int code = std::system(("\"" + command + "\"").c_str());
#else
    command += " >" + quote(dir.file(".out")) + " 2>" + quote(dir.file(".err")) + " </dev/null";
    int status = std::system(command.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return {code, readOutput(dir.file(".out")), readOutput(dir.file(".err"))};
}

String text(const std::string& s) {
    return String::copy(s);
}

std::string todayUtc() {
    std::time_t now = std::time(nullptr);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    return date;
}

// The client's verdict on library + ".sig" with `pem`: its log entries, empty when accepted.
std::vector<std::string> clientVerdict(const std::string& library, const String& pem) {
    LogCapture capture;
    try {
        verifyComponentSignature(text(library), text(library + ".sig"), pem);
        return {};
    } catch (const tessel::EBadSignature&) {
        return capture.entries();
    }
}

// One key pair made by the tool for the whole executable.
class VexlanSignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_keys = new TempDir;
        ToolRun r =
            tool(*s_keys, {"keygen", s_keys->file("private.pem"), s_keys->file("public.pem")});
        ASSERT_EQ(r.code, 0) << r.err;
        r = tool(*s_keys, {"keygen", s_keys->file("other.pem"), s_keys->file("other_pub.pem")});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    static void TearDownTestSuite() { delete s_keys; }

    void SetUp() override {
        m_library = m_dir.file("hostcheck.so");
        std::string bytes(20000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31 + (i >> 7));
        writeFile(m_library, bytes);
    }

    std::string key(const char* name) const { return s_keys->file(name); }
    String publicPem(const char* name = "public.pem") const { return text(readFile(key(name))); }

    static TempDir* s_keys;
    TempDir m_dir;
    std::string m_library;
};

TempDir* VexlanSignTest::s_keys = nullptr;

}  // namespace

TEST_F(VexlanSignTest, KeygenWritesAKeyPairAndKeepsExistingFiles) {
    std::string priv = readFile(key("private.pem"));
    EXPECT_EQ(priv.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(readFile(key("public.pem")).size(), 451u);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(stat(key("private.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

    ToolRun again = tool(m_dir, {"keygen", key("private.pem"), m_dir.file("new_pub.pem")});
    EXPECT_EQ(again.code, 73);
    EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;
    EXPECT_EQ(readFile(key("private.pem")), priv);
    EXPECT_FALSE(fs::exists(m_dir.file("new_pub.pem")));

    ToolRun forced = tool(m_dir, {"keygen", "--force", m_dir.file("p.pem"), m_dir.file("q.pem")});
    EXPECT_EQ(forced.code, 0) << forced.err;
    forced = tool(m_dir, {"keygen", "--force", m_dir.file("p.pem"), m_dir.file("q.pem")});
    EXPECT_EQ(forced.code, 0) << forced.err;
}

TEST_F(VexlanSignTest, SignThenVerifyRoundTrip) {
    ToolRun r = tool(m_dir, {"sign", "--key", key("private.pem"), "--version", "5.1.0", "--name",
                             "hostchecker", m_library});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string sig = readFile(m_library + ".sig");
    // Root dll, then the five elements in order; the date defaults to today's UTC date.
    std::regex layout(
        "<dll>\r\n <version>5\\.1\\.0</version>\r\n <name>hostchecker</name>\r\n"
        " <signdate>" +
        todayUtc() +
        "</signdate>\r\n <sha256>[A-Za-z0-9+/]{43}=</sha256>\r\n"
        " <signature>[A-Za-z0-9+/]{342}==</signature>\r\n</dll>");
    EXPECT_TRUE(std::regex_match(sig, layout)) << sig;

    r = tool(m_dir, {"verify", "--public", key("public.pem"), m_library});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(clientVerdict(m_library, publicPem()), std::vector<std::string>{});

    // Another key's public half: refused by the tool and by the client.
    r = tool(m_dir, {"verify", "--public", key("other_pub.pem"), m_library});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("bad signature"), std::string::npos) << r.err;
    EXPECT_EQ(clientVerdict(m_library, publicPem("other_pub.pem")),
              (std::vector<std::string>{"ERROR FileSignature.verify bad signature",
                                        "ERROR VexlanClient.verifyDllSignature Bad dll "
                                        "signature for " +
                                            m_library}));
}

TEST_F(VexlanSignTest, VerifyGivesTheReason) {
    ASSERT_EQ(tool(m_dir, {"sign", "--key", key("private.pem"), "--version", "1", "--name", "n",
                           "--signdate", "2024-01-02", m_library})
                  .code,
              0);
    std::string sig = readFile(m_library + ".sig");
    std::string library = readFile(m_library);

    struct Case {
        const char* what;
        std::string sig;
        std::string library;
        const char* reason;
    };
    std::string changedLibrary = library;
    changedLibrary[100] ^= 1;
    std::string changedDate = std::regex_replace(sig, std::regex("2024-01-02"), "2024-01-03");
    const Case cases[] = {
        {"library changed", sig, changedLibrary, "bad hash"},
        {"signed text changed", changedDate, library, "bad signature"},
        {"signature file unreadable", "not xml", library, "cannot be read"},
    };
    for (const Case& c : cases) {
        writeFile(m_library + ".sig", c.sig);
        writeFile(m_library, c.library);
        ToolRun r = tool(m_dir, {"verify", "--public", key("public.pem"), m_library});
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    }
    fs::remove(m_library + ".sig");
    ToolRun r = tool(m_dir, {"verify", "--public", key("public.pem"), m_library});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
}

#ifndef _WIN32
// (The small key is made by the openssl command, a Linux tool here.)
TEST_F(VexlanSignTest, BadInputs) {
    TempDir dir;
    std::string small = dir.file("small.pem");
    ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " +
                           small + " 2>/dev/null")
                              .c_str()),
              0);
    const std::string priv = key("private.pem");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"no command", {}, 64, "missing command"},
        {"unknown command", {"stamp"}, 64, "unknown command"},
        {"unknown option", {"sign", "--kee", priv, m_library}, 64, "unknown option --kee"},
        {"missing option",
         {"sign", "--key", priv, "--name", "n", m_library},
         64,
         "missing --version"},
        {"option without value",
         {"sign", "--name", "n", "--version", "1", m_library, "--key"},
         64,
         "--key needs a value"},
        {"option twice",
         {"sign", "--key", priv, "--name", "n", "--name", "m", "--version", "1", m_library},
         64,
         "given twice"},
        {"no library",
         {"sign", "--key", priv, "--name", "n", "--version", "1"},
         64,
         "missing LIBRARY"},
        {"two libraries",
         {"sign", "--key", priv, "--name", "n", "--version", "1", m_library, m_library},
         64,
         "unexpected argument"},
        {"text with <",
         {"sign", "--key", priv, "--name", "a<b", "--version", "1", m_library},
         64,
         "'<', '>' or '&'"},
        {"text with &",
         {"sign", "--key", priv, "--name", "n", "--version", "1&amp;", m_library},
         64,
         "'<', '>' or '&'"},
        {"text with >",
         {"sign", "--key", priv, "--name", "n", "--version", "1", "--signdate", ">", m_library},
         64,
         "'<', '>' or '&'"},
        {"empty text",
         {"sign", "--key", priv, "--name=", "--version", "1", m_library},
         64,
         "empty"},
        {"text with a line break",
         {"sign", "--key", priv, "--name", "a\nb", "--version", "1", m_library},
         64,
         "control"},
        {"text with outer blanks",
         {"sign", "--key", priv, "--name", " n", "--version", "1", m_library},
         64,
         "blank"},
        {"missing library",
         {"sign", "--key", priv, "--name", "n", "--version", "1", dir.file("none.so")},
         66,
         "no library"},
        {"missing key",
         {"sign", "--key", dir.file("none.pem"), "--name", "n", "--version", "1", m_library},
         66,
         "no key file"},
        {"public key to sign",
         {"sign", "--key", key("public.pem"), "--name", "n", "--version", "1", m_library},
         65,
         "not an unencrypted RSA private key"},
        {"key of another size",
         {"sign", "--key", small, "--name", "n", "--version", "1", m_library},
         65,
         "1024-bit"},
        {"verify without key", {"verify", m_library}, 64, "missing --public"},
        {"verify with a private key",
         {"verify", "--public", priv, m_library},
         65,
         "not an RSA public key"},
        {"pack with a path as pattern",
         {"pack", "--key", priv, "--pattern", "../x", "--version", "1", "--out", dir.file("a.zip"),
          m_library},
         64,
         "plain file name"},
        {"pack without out",
         {"pack", "--key", priv, "--pattern", "x", "--version", "1", m_library},
         64,
         "missing --out"},
        {"pack into a missing folder",
         {"pack", "--key", priv, "--pattern", "x", "--version", "1", "--out", dir.file("no/a.zip"),
          m_library},
         73,
         "cannot create"},
        {"keygen with one file", {"keygen", dir.file("k.pem")}, 64, "missing"},
    };
    for (const Case& c : cases) {
        ToolRun r = tool(dir, c.args);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
    // A refused signing writes nothing.
    EXPECT_FALSE(fs::exists(m_library + ".sig"));
    EXPECT_FALSE(fs::exists(dir.file("a.zip")));
}
#endif

TEST_F(VexlanSignTest, HelpForEveryCommand) {
    for (const char* command : {"keygen", "sign", "verify", "pack"}) {
        ToolRun r = tool(m_dir, {command, "--help"});
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("Usage: vexlan-sign ") + command, 0), 0u) << r.out;
    }
    ToolRun r = tool(m_dir, {"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Commands:"), std::string::npos);
}

TEST_F(VexlanSignTest, PackWritesTheComponentArchive) {
    std::string archive = m_dir.file("vpn.zip");
    ToolRun r = tool(m_dir, {"pack", "--key", key("private.pem"), "--pattern", "vpn", "--version",
                             "2.4.1", "--out", archive, m_library});
    ASSERT_EQ(r.code, 0) << r.err;
#ifdef _WIN32
    // The printed MD5 is the archive's, as the client computes it (the md5sum and unzip
    // commands cross-check the archive on Linux).
    EXPECT_EQ(r.out, fileMd5Hex(text(archive)).toStd() + "\n");
#else
    // The printed MD5 is the archive's, as the md5sum command computes it.
    ASSERT_EQ(std::system(("md5sum " + archive + " > " + m_dir.file("sum")).c_str()), 0);
    EXPECT_EQ(r.out, readFile(m_dir.file("sum")).substr(0, 32) + "\n");
#endif
    EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9a-f]{32}\n")));

#ifndef _WIN32
    // Exactly the library and its signature file, as the unzip command lists them.
    ASSERT_EQ(std::system(("unzip -Z1 " + archive + " > " + m_dir.file("list")).c_str()), 0);
    EXPECT_EQ(readFile(m_dir.file("list")), "vpn\nvpn.sig\n");
#endif

    // Unpacked by the client, the pair is accepted under its placed name and its bytes are
    // the library's.
    std::string out = m_dir.file("Plugin");
    ASSERT_TRUE(tessel::zlib::unzip(text(archive), text(out)));
    std::vector<std::string> unpacked;
    for (const auto& entry : fs::directory_iterator(out))
        unpacked.push_back(entry.path().filename().string());
    std::sort(unpacked.begin(), unpacked.end());
    EXPECT_EQ(unpacked, (std::vector<std::string>{"vpn", "vpn.sig"}));
    EXPECT_EQ(readFile(out + "/vpn"), readFile(m_library));
    tessel::moveFile(text(out + "/vpn"), text(out + "/vpn_2_4_1.so"));
    tessel::moveFile(text(out + "/vpn.sig"), text(out + "/vpn_2_4_1.so.sig"));
    EXPECT_EQ(clientVerdict(out + "/vpn_2_4_1.so", publicPem()), std::vector<std::string>{});
    EXPECT_NE(readFile(out + "/vpn_2_4_1.so.sig").find("<name>vpn</name>"), std::string::npos);
    EXPECT_FALSE(fs::exists(archive + ".tmp"));
}

TEST_F(VexlanSignTest, TheBuildsKeyAcceptsWhatItsPrivateHalfSigns) {
    const std::string signingKey = VEXLAN_SIGNING_KEY_PATH;
    if (signingKey.empty()) {
        GTEST_SKIP() << "this build has no private half for its component key";
    }
    ASSERT_EQ(readFile(VEXLAN_COMPONENT_KEY_PATH), builtinComponentKey());
    ToolRun r =
        tool(m_dir, {"sign", "--key", signingKey, "--version", "1.0", "--name", "hc", m_library});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(clientVerdict(m_library, builtinComponentKey()), std::vector<std::string>{});

    r = tool(m_dir,
             {"sign", "--key", key("private.pem"), "--version", "1.0", "--name", "hc", m_library});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(clientVerdict(m_library, builtinComponentKey()),
              (std::vector<std::string>{"ERROR FileSignature.verify bad signature",
                                        "ERROR VexlanClient.verifyDllSignature Bad dll "
                                        "signature for " +
                                            m_library}));
}
