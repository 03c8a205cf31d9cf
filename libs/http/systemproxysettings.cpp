#include "http/systemproxysettings.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/mutex.h"
#include "http/systemproxysettings_platform.h"

namespace tessel {
namespace http {
namespace {

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((code >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// One quoted string of GVariant's text form ('...' or "..." with backslash escapes) at `pos`;
// `pos` moves past it. False when there is no well-formed string there.
bool parseQuoted(const std::string& text, size_t& pos, std::string& out) {
    if (pos >= text.size() || (text[pos] != '\'' && text[pos] != '"'))
        return false;
    char quote = text[pos++];
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == quote)
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size())
            return false;
        char e = text[pos++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case 'u':
            case 'U': {
                size_t digits = e == 'u' ? 4 : 8;
                if (pos + digits > text.size())
                    return false;
                uint32_t code = static_cast<uint32_t>(
                    std::strtoul(text.substr(pos, digits).c_str(), nullptr, 16));
                pos += digits;
                appendUtf8(out, code);
                break;
            }
            default:
                out += e;
                break;
        }
    }
    return false;
}

// GVariant text of a string: 'x' or "x".
bool parseString(const std::string& value, std::string& out) {
    size_t pos = 0;
    return parseQuoted(value, pos, out) && pos == value.size();
}

// GVariant text of a string array: ['a', 'b'], [] or "@as []".
bool parseStringArray(const std::string& value, std::vector<std::string>& out) {
    out.clear();
    size_t pos = 0;
    if (value.compare(0, 4, "@as ") == 0)
        pos = 4;
    if (pos >= value.size() || value[pos] != '[')
        return false;
    ++pos;
    for (;;) {
        while (pos < value.size() && value[pos] == ' ')
            ++pos;
        if (pos < value.size() && value[pos] == ']')
            return pos + 1 == value.size();
        std::string item;
        if (!parseQuoted(value, pos, item))
            return false;
        out.push_back(item);
        while (pos < value.size() && value[pos] == ' ')
            ++pos;
        if (pos < value.size() && value[pos] == ',')
            ++pos;
    }
}

// Integers may carry a type prefix ("int32 8080").
bool parseInteger(const std::string& value, long& out) {
    std::string digits = value;
    size_t space = digits.rfind(' ');
    if (space != std::string::npos)
        digits = digits.substr(space + 1);
    if (digits.empty())
        return false;
    char* end = nullptr;
    out = std::strtol(digits.c_str(), &end, 10);
    return end && *end == '\0';
}

String toString(const std::string& text) {
    return String::copy(text);
}

// Bypass entries: a leading "." means "this domain and below", written "*." in the list.
String joinBypass(const std::vector<std::string>& entries) {
    String result;
    for (const std::string& raw : entries) {
        String entry = String::copy(raw).trim();
        if (entry.isEmpty())
            continue;
        if (!result.isEmpty())
            result.append(';');
        if (entry[0] == '.')
            result.append('*');
        result.append(entry);
    }
    return result;
}

void appendServer(String& list, const char* protocol, const String& address) {
    if (address.isEmpty())
        return;
    if (!list.isEmpty())
        list.append(';');
    list.appendAll(protocol, '=', address);
}

// "scheme://user:password@host:port/path" -> "host:port".
String hostAndPort(const String& value) {
    String rest = value.trim();
    uint32_t scheme = rest.find(String("://"));
    if (scheme != String::npos)
        rest = rest.substring(scheme + 3);
    uint32_t end = rest.findFirstOf("/?#");
    if (end != String::npos)
        rest = rest.substring(0, end);
    uint32_t at = rest.findLast('@');
    if (at != String::npos)
        rest = rest.substring(at + 1);
    return rest;
}

String schemeOf(const String& value) {
    uint32_t scheme = value.find(String("://"));
    return scheme == String::npos ? String("http") : value.substring(0, scheme).trim().toLower();
}

}  // namespace

bool SystemProxySettings::fromGnomeListing(const String& listing, SystemProxySettings& out) {
    // "schema key value" per line; keep the keys of the two schemas we read.
    std::map<std::string, std::string> values;
    std::string text = listing.toStd();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find(' ');
        size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        values[line.substr(0, second)] = line.substr(second + 1);
    }
    auto get = [&values](const char* key, std::string& value) {
        auto it = values.find(key);
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    };

    std::string raw, mode;
    if (!get("org.gnome.system.proxy mode", raw) || !parseString(raw, mode)) {
        out = SystemProxySettings();
        out.readable = false;
        return true;
    }
    if (mode != "manual" && mode != "auto")
        return false;

    SystemProxySettings settings;
    std::vector<std::string> ignore;
    std::string url, httpsHost, socksHost, httpsPort, socksPort;
    long httpsPortValue = 0, socksPortValue = 0;
    bool ok = get("org.gnome.system.proxy ignore-hosts", raw) && parseStringArray(raw, ignore) &&
              get("org.gnome.system.proxy autoconfig-url", raw) && parseString(raw, url) &&
              get("org.gnome.system.proxy.https host", raw) && parseString(raw, httpsHost) &&
              get("org.gnome.system.proxy.https port", httpsPort) &&
              parseInteger(httpsPort, httpsPortValue) &&
              get("org.gnome.system.proxy.socks host", raw) && parseString(raw, socksHost) &&
              get("org.gnome.system.proxy.socks port", socksPort) &&
              parseInteger(socksPort, socksPortValue);
    if (!ok) {
        settings.readable = false;
        out = settings;
        return true;
    }
    settings.proxyOverride = joinBypass(ignore);
    if (mode == "manual") {
        String servers;
        if (!httpsHost.empty()) {
            appendServer(servers, "https",
                         toString(httpsHost) + ":" + String(static_cast<int32_t>(httpsPortValue)));
        }
        if (!socksHost.empty()) {
            appendServer(servers, "socks5",
                         toString(socksHost) + ":" + String(static_cast<int32_t>(socksPortValue)));
        }
        // Manual mode without any host set is no proxy at all, not a proxy with no address.
        settings.proxyEnable = servers.isEmpty() ? 0u : 1u;
        if (!servers.isEmpty())
            settings.proxyServer = servers;
    } else {
        settings.proxyEnable = 0u;
        if (!url.empty())
            settings.autoConfigUrl = toString(url);
    }
    out = settings;
    return true;
}

SystemProxySettings SystemProxySettings::fromEnvironment(const Lookup& lookup) {
    auto either = [&lookup](const char* lower, const char* upper) {
        String value = lookup(lower).trim();
        return value.isEmpty() ? lookup(upper).trim() : value;
    };
    String https = either("https_proxy", "HTTPS_PROXY");
    String all = either("all_proxy", "ALL_PROXY");
    String bypass = either("no_proxy", "NO_PROXY");

    String servers;
    if (!https.isEmpty())
        appendServer(servers, "https", hostAndPort(https));
    if (!all.isEmpty()) {
        String scheme = schemeOf(all);
        if (scheme == "socks5" || scheme == "socks5h") {
            appendServer(servers, "socks5", hostAndPort(all));
        } else if (scheme == "socks4" || scheme == "socks4a") {
            appendServer(servers, "socks4", hostAndPort(all));
        } else if ((scheme == "http" || scheme == "https") && https.isEmpty()) {
            appendServer(servers, "https", hostAndPort(all));
        }
    }

    SystemProxySettings settings;
    settings.proxyEnable = servers.isEmpty() ? 0u : 1u;
    if (!servers.isEmpty())
        settings.proxyServer = servers;
    if (!bypass.isEmpty()) {
        std::vector<std::string> entries;
        std::string text = bypass.toStd();
        size_t start = 0;
        for (;;) {
            size_t comma = text.find(',', start);
            entries.push_back(
                text.substr(start, comma == std::string::npos ? comma : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        String joined = joinBypass(entries);
        if (!joined.isEmpty())
            settings.proxyOverride = joined;
    }
    return settings;
}

SystemProxySettings SystemProxySettings::fromEnvironment() {
    return fromEnvironment([](const char* name) {
        const char* value = std::getenv(name);
        return value ? String::copy(value, static_cast<uint32_t>(std::strlen(value))) : String();
    });
}

SystemProxySettings SystemProxySettings::current() {
    return detail::readSystemProxySettings();
}

namespace {

// The variables that decide what current() reads: a change of any of them reads afresh.
String proxyEnvironment() {
    static const char* const kNames[] = {"GSETTINGS_BACKEND",
                                         "GSETTINGS_SCHEMA_DIR",
                                         "XDG_CONFIG_HOME",
                                         "XDG_DATA_DIRS",
                                         "HOME",
                                         "PATH",
                                         "https_proxy",
                                         "HTTPS_PROXY",
                                         "all_proxy",
                                         "ALL_PROXY",
                                         "no_proxy",
                                         "NO_PROXY"};
    std::string key;
    for (const char* name : kNames) {
        const char* value = std::getenv(name);
        key.append(name).append(value ? "=" : "!").append(value ? value : "").push_back('\n');
    }
    return String::copy(key);
}

constexpr int64_t kRecentMilliseconds = 5000;

}  // namespace

SystemProxySettings SystemProxySettings::recent() {
    static Mutex lock;
    static SystemProxySettings settings;
    static String environment;
    static int64_t readAt = 0;
    static bool read = false;

    if (!detail::systemProxySettingsAreCostly())
        return current();
    String now = proxyEnvironment();
    int64_t time = monotonicMilliseconds();
    ScopeLock guard(lock);
    if (!read || time - readAt >= kRecentMilliseconds || now != environment) {
        settings = current();
        environment = now;
        readAt = time;
        read = true;
    }
    return settings;
}

}  // namespace http
}  // namespace tessel
