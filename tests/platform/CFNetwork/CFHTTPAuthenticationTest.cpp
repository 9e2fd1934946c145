// HTTP authentication objects: reading challenges, choosing a scheme, applying Basic, Digest and
// NTLM credentials, and how validity follows the server's later answers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <string>

#include "CFNetwork/CFHTTPAuthentication.h"
#include "CFNetwork/CFHTTPAuthenticationNTLM.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSURL.h"
#include "support/FoundationTesting.h"

namespace {

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// A response as it comes off the network.
Ref<CFHTTPMessage> response(const std::string& head) {
    auto m = CFHTTPMessageCreateEmpty(kCFAllocatorDefault, false);
    std::string bytes = head + "\r\n";
    CFHTTPMessageAppendBytes(m, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<CFIndex>(bytes.size()));
    return m;
}

Ref<CFHTTPMessage> request(const char* url, const char* method = "GET") {
    return CFHTTPMessageCreateRequest(kCFAllocatorDefault, str(method),
                                      NSURL::URLWithString(str(url)), kCFHTTPVersion1_1);
}

std::string header(CFHTTPMessage* m, const char* name) {
    Ref<NSString> v = CFHTTPMessageCopyHeaderFieldValue(m, str(name));
    return v ? v->utf8() : std::string();
}

// The parameters of a Digest answer.
std::map<std::string, std::string> digestParams(const std::string& value) {
    std::map<std::string, std::string> p;
    size_t i = value.find(' ') + 1;
    while (i < value.size()) {
        size_t eq = value.find('=', i);
        std::string name = value.substr(i, eq - i);
        i = eq + 1;
        std::string v;
        if (value[i] == '"') {
            size_t end = value.find('"', i + 1);
            v = value.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t end = value.find(',', i);
            if (end == std::string::npos) end = value.size();
            v = value.substr(i, end - i);
            i = end;
        }
        p[name] = v;
        while (i < value.size() && (value[i] == ',' || value[i] == ' '))
            ++i;
    }
    return p;
}

const char* kDigest401 =
    "HTTP/1.1 401 Unauthorized\r\n"
    "WWW-Authenticate: Digest realm=\"users@bazaarnest\", qop=\"auth,auth-int\", "
    "nonce=\"abc123\", opaque=\"xyz\", algorithm=MD5\r\n";

std::string base64Of(const std::string& s) {
    return NSData::dataWithBytes(s.data(), static_cast<NSUInteger>(s.size()))
        ->base64EncodedString()
        ->utf8();
}

}  // namespace

// ---- challenges --------------------------------------------------------------------------------

TEST(HTTPAuthentication, BasicChallengeGivesMethodAndRealm) {
    auto auth = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault, response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                      "realm=\"Bazaar, \\\"inner\\\"\"\r\n"));
    ASSERT_TRUE(auth);
    CFStreamError error{};
    EXPECT_TRUE(CFHTTPAuthenticationIsValid(auth, &error));
    EXPECT_EQ(text(CFHTTPAuthenticationCopyMethod(auth)), "Basic");
    EXPECT_EQ(text(CFHTTPAuthenticationCopyRealm(auth)), "Bazaar, \"inner\"");
    EXPECT_TRUE(CFHTTPAuthenticationRequiresUserNameAndPassword(auth));
    EXPECT_FALSE(CFHTTPAuthenticationRequiresAccountDomain(auth));
    EXPECT_FALSE(CFHTTPAuthenticationRequiresOrderedRequests(auth));
}

TEST(HTTPAuthentication, StrongestKnownSchemeIsChosen) {
    // Two fields (joined with ", " as a parsed response keeps them), one holding two challenges.
    auto auth = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault,
        response("HTTP/1.1 401 Unauthorized\r\n"
                 "WWW-Authenticate: Newauth realm=\"apps\", type=1, title=\"Login\"\r\n"
                 "WWW-Authenticate: Basic realm=\"simple\", Digest realm=\"strong\", "
                 "nonce=\"n1\"\r\n"));
    EXPECT_EQ(text(CFHTTPAuthenticationCopyMethod(auth)), "Digest");
    EXPECT_EQ(text(CFHTTPAuthenticationCopyRealm(auth)), "strong");

    // A Digest this side cannot compute is passed over.
    auth = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault,
        response("HTTP/1.1 401 Unauthorized\r\n"
                 "WWW-Authenticate: Digest realm=\"a\", nonce=\"n\", algorithm=SHA-256, "
                 "Basic realm=\"b\"\r\n"));
    EXPECT_EQ(text(CFHTTPAuthenticationCopyMethod(auth)), "Basic");

    if (cfnet::ntlm::available()) {
        auth = CFHTTPAuthenticationCreateFromResponse(
            kCFAllocatorDefault, response("HTTP/1.1 401 Unauthorized\r\n"
                                          "WWW-Authenticate: Basic realm=\"b\"\r\n"
                                          "WWW-Authenticate: NTLM\r\n"));
        EXPECT_EQ(text(CFHTTPAuthenticationCopyMethod(auth)), "NTLM");
        EXPECT_FALSE(CFHTTPAuthenticationCopyRealm(auth));
        EXPECT_TRUE(CFHTTPAuthenticationRequiresAccountDomain(auth));
        EXPECT_TRUE(CFHTTPAuthenticationRequiresOrderedRequests(auth));
    }
}

TEST(HTTPAuthentication, NothingUsableGivesAnInvalidObject) {
    CFStreamError error{};
    auto unknown = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault,
        response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer realm=\"api\"\r\n"));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(CFHTTPAuthenticationIsValid(unknown, &error));
    EXPECT_EQ(error.domain, kCFStreamErrorDomainHTTP);
    EXPECT_EQ(error.error, kCFStreamErrorHTTPAuthenticationTypeUnsupported);
    EXPECT_FALSE(CFHTTPAuthenticationRequiresUserNameAndPassword(unknown));
    EXPECT_FALSE(
        CFHTTPMessageApplyCredentials(request("http://h/"), unknown, NS("u"), NS("p"), &error));

    auto ok = CFHTTPAuthenticationCreateFromResponse(kCFAllocatorDefault,
                                                     response("HTTP/1.1 200 OK\r\n"));
    EXPECT_FALSE(CFHTTPAuthenticationIsValid(ok, nullptr));
    // The proxy's challenge header does not answer for the server.
    auto wrongHeader = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault,
        response("HTTP/1.1 401 Unauthorized\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"));
    EXPECT_FALSE(CFHTTPAuthenticationIsValid(wrongHeader, nullptr));
    EXPECT_FALSE(CFHTTPAuthenticationCreateFromResponse(kCFAllocatorDefault, request("http://h/")));
}

// ---- applying ----------------------------------------------------------------------------------

TEST(HTTPAuthentication, BasicAppliesAuthorizationOrProxyAuthorization) {
    auto server = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault,
        response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"));
    auto m = request("http://bazaarnest.test/post");
    ASSERT_TRUE(
        CFHTTPMessageApplyCredentials(m, server, NS("Aladdin"), NS("open sesame"), nullptr));
    EXPECT_EQ(header(m, "Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(header(m, "Proxy-Authorization"), "");

    auto proxy = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault, response("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                      "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"));
    Ref<NSDictionary> credentials = NSDictionary::dictionaryWithPairs(
        {{kCFHTTPAuthenticationUsername, NS("pu")}, {kCFHTTPAuthenticationPassword, NS("pp")}});
    ASSERT_TRUE(CFHTTPMessageApplyCredentialDictionary(m, proxy, credentials, nullptr));
    EXPECT_EQ(header(m, "Proxy-Authorization"), "Basic " + base64Of("pu:pp"));

    // Incomplete credentials are refused, saying what is missing.
    CFStreamError error{};
    EXPECT_FALSE(CFHTTPMessageApplyCredentialDictionary(
        m, proxy, NSDictionary::dictionaryWithPairs({{kCFHTTPAuthenticationUsername, NS("pu")}}),
        &error));
    EXPECT_EQ(error.error, kCFStreamErrorHTTPAuthenticationBadPassword);
    EXPECT_FALSE(CFHTTPMessageApplyCredentials(m, proxy, nullptr, NS("x"), &error));
    EXPECT_EQ(error.error, kCFStreamErrorHTTPAuthenticationBadUserName);
}

TEST(HTTPAuthentication, DigestAnswersWithQopAuthAndCountsNonces) {
    auto auth = CFHTTPAuthenticationCreateFromResponse(kCFAllocatorDefault, response(kDigest401));
    ASSERT_TRUE(CFHTTPAuthenticationIsValid(auth, nullptr));
    std::string cnonces[2];
    for (int round = 0; round < 2; ++round) {
        auto m = request("http://bazaarnest.test/dir/index.html?x=1&y=2", "POST");
        ASSERT_TRUE(
            CFHTTPMessageApplyCredentials(m, auth, NS("Mufasa"), NS("Circle of Life"), nullptr));
        std::string value = header(m, "Authorization");
        ASSERT_EQ(value.rfind("Digest ", 0), 0u) << value;
        auto p = digestParams(value);
        EXPECT_EQ(p["username"], "Mufasa");
        EXPECT_EQ(p["realm"], "users@bazaarnest");
        EXPECT_EQ(p["uri"], "/dir/index.html?x=1&y=2");
        EXPECT_EQ(p["qop"], "auth");  // preferred over auth-int
        EXPECT_EQ(p["opaque"], "xyz");
        EXPECT_EQ(p["nc"], round == 0 ? "00000001" : "00000002");
        cnonces[round] = p["cnonce"];
        std::string ha1 = md5Hex("Mufasa:users@bazaarnest:Circle of Life");
        std::string ha2 = md5Hex("POST:/dir/index.html?x=1&y=2");
        EXPECT_EQ(p["response"],
                  md5Hex(ha1 + ":abc123:" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2));
    }
    EXPECT_NE(cnonces[0], cnonces[1]);
}

TEST(HTTPAuthentication, DigestWithoutQopAndWithSessionHash) {
    auto plain = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault, response("HTTP/1.1 401 Unauthorized\r\n"
                                      "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"));
    auto m = request("http://h/");
    ASSERT_TRUE(CFHTTPMessageApplyCredentials(m, plain, NS("u"), NS("p"), nullptr));
    auto p = digestParams(header(m, "Authorization"));
    EXPECT_EQ(p.count("qop"), 0u);
    EXPECT_EQ(p.count("nc"), 0u);
    EXPECT_EQ(p["response"], md5Hex(md5Hex("u:r:p") + ":n:" + md5Hex("GET:/")));

    auto sess = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault,
        response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", "
                 "nonce=\"n\", qop=\"auth-int\", algorithm=MD5-sess\r\n"));
    m = request("http://h/up", "PUT");
    CFHTTPMessageSetBody(m, NSData::dataWithBytes("body", 4));
    ASSERT_TRUE(CFHTTPMessageApplyCredentials(m, sess, NS("u"), NS("p"), nullptr));
    p = digestParams(header(m, "Authorization"));
    EXPECT_EQ(p["qop"], "auth-int");
    std::string ha1 = md5Hex(md5Hex("u:r:p") + ":n:" + p["cnonce"]);
    std::string ha2 = md5Hex("PUT:/up:" + md5Hex("body"));
    EXPECT_EQ(p["response"],
              md5Hex(ha1 + ":n:" + p["nc"] + ":" + p["cnonce"] + ":auth-int:" + ha2));
}

TEST(HTTPAuthentication, ProxyDigestIsComputedOverWhatTheProxySees) {
    auto proxy = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault, response("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                      "Proxy-Authenticate: Digest realm=\"p\", nonce=\"n\"\r\n"));
    auto plain = request("http://bazaarnest.test/a?b");
    ASSERT_TRUE(CFHTTPMessageApplyCredentials(plain, proxy, NS("u"), NS("p"), nullptr));
    auto p = digestParams(header(plain, "Proxy-Authorization"));
    EXPECT_EQ(p["uri"], "http://bazaarnest.test/a?b");
    // Over https the credentials travel in the CONNECT that opens the tunnel.
    auto secure = request("https://bazaarnest.test/a");
    ASSERT_TRUE(CFHTTPMessageApplyCredentials(secure, proxy, NS("u"), NS("p"), nullptr));
    p = digestParams(header(secure, "Proxy-Authorization"));
    EXPECT_EQ(p["uri"], "bazaarnest.test:443");
    EXPECT_EQ(p["response"],
              md5Hex(md5Hex("u:p:p") + ":n:" + md5Hex("CONNECT:bazaarnest.test:443")));
}

TEST(HTTPAuthentication, AddAuthenticationTakesTheSchemeAskedFor) {
    auto failure = response(
        "HTTP/1.1 401 Unauthorized\r\n"
        "WWW-Authenticate: Digest realm=\"d\", nonce=\"n\", Basic realm=\"b\"\r\n");
    auto m = request("http://h/");
    EXPECT_TRUE(CFHTTPMessageAddAuthentication(m, failure, NS("u"), NS("p"), NS("Basic"), false));
    EXPECT_EQ(header(m, "Authorization"), "Basic " + base64Of("u:p"));
    EXPECT_TRUE(CFHTTPMessageAddAuthentication(m, failure, NS("u"), NS("p"), nullptr, false));
    EXPECT_EQ(header(m, "Authorization").rfind("Digest ", 0), 0u);
    EXPECT_FALSE(CFHTTPMessageAddAuthentication(m, failure, NS("u"), NS("p"), nullptr, true));
    EXPECT_FALSE(CFHTTPMessageAddAuthentication(m, failure, NS("u"), NS("p"), NS("NTLM"), false));
}

// ---- validity over the exchange ----------------------------------------------------------------

TEST(HTTPAuthentication, RejectedCredentialsInvalidateTheObject) {
    auto first = response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n");
    auto auth = CFHTTPAuthenticationCreateFromResponse(kCFAllocatorDefault, first);
    // A challenge answered before anything was applied says nothing about credentials.
    EXPECT_TRUE(CFHTTPAuthenticationUpdateFromResponse(
        auth, response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n")));

    ASSERT_TRUE(
        CFHTTPMessageApplyCredentials(request("http://h/"), auth, NS("u"), NS("bad"), nullptr));
    auto again = response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n");
    EXPECT_FALSE(CFHTTPAuthenticationUpdateFromResponse(auth, again));
    CFStreamError error{};
    EXPECT_FALSE(CFHTTPAuthenticationIsValid(auth, &error));
    EXPECT_EQ(error.domain, kCFStreamErrorDomainHTTP);
    EXPECT_EQ(error.error, kCFStreamErrorHTTPAuthenticationBadPassword);
    EXPECT_FALSE(
        CFHTTPMessageApplyCredentials(request("http://h/"), auth, NS("u"), NS("p"), nullptr));
}

TEST(HTTPAuthentication, SuccessAndRepeatedResponsesKeepTheObjectValid) {
    auto auth = CFHTTPAuthenticationCreateFromResponse(kCFAllocatorDefault, response(kDigest401));
    ASSERT_TRUE(
        CFHTTPMessageApplyCredentials(request("http://h/"), auth, NS("u"), NS("p"), nullptr));
    EXPECT_TRUE(CFHTTPAuthenticationUpdateFromResponse(auth, response("HTTP/1.1 200 OK\r\n")));
    ASSERT_TRUE(
        CFHTTPMessageApplyCredentials(request("http://h/"), auth, NS("u"), NS("p"), nullptr));
    auto rejection = response(kDigest401);
    EXPECT_FALSE(CFHTTPAuthenticationUpdateFromResponse(auth, rejection));
    // Handing the same answer over again changes nothing more.
    EXPECT_FALSE(CFHTTPAuthenticationUpdateFromResponse(auth, rejection));
}

TEST(HTTPAuthentication, StaleDigestNonceIsTakenUp) {
    auto auth = CFHTTPAuthenticationCreateFromResponse(kCFAllocatorDefault, response(kDigest401));
    auto m = request("http://h/");
    ASSERT_TRUE(CFHTTPMessageApplyCredentials(m, auth, NS("u"), NS("p"), nullptr));
    ASSERT_TRUE(CFHTTPMessageApplyCredentials(m, auth, NS("u"), NS("p"), nullptr));
    EXPECT_TRUE(CFHTTPAuthenticationUpdateFromResponse(
        auth,
        response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest "
                 "realm=\"users@bazaarnest\", nonce=\"fresh\", qop=\"auth\", stale=TRUE\r\n")));
    ASSERT_TRUE(CFHTTPMessageApplyCredentials(m, auth, NS("u"), NS("p"), nullptr));
    auto p = digestParams(header(m, "Authorization"));
    EXPECT_EQ(p["nonce"], "fresh");
    EXPECT_EQ(p["nc"], "00000001");
}

// ---- NTLM --------------------------------------------------------------------------------------

TEST(NTLM, VersionTwoResponsesMatchTheProtocolsWorkedExample) {
    if (!cfnet::ntlm::available()) GTEST_SKIP() << "no MD4 in this OpenSSL";
    // User "User", domain "Domain", password "Password", server challenge 0123456789abcdef,
    // client challenge aa..aa, time 0, target info naming domain "Domain" and server "Server".
    std::string key = cfnet::ntlm::responseKey("User", "Password", "Domain");
    EXPECT_EQ(hexOf(key), "0c868a403bfd7a93a3001ef22ef02e3f");
    std::string info =
        unhex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
    std::string nt = cfnet::ntlm::ntlmv2Response(key, unhex("0123456789abcdef"),
                                                 unhex("aaaaaaaaaaaaaaaa"), 0, info);
    EXPECT_EQ(hexOf(nt.substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");

    cfnet::ntlm::Challenge challenge;
    challenge.serverChallenge = unhex("0123456789abcdef");
    challenge.targetInfo = info;
    std::string message = cfnet::ntlm::authenticateMessage(challenge, "User", "Password", "Domain",
                                                           "", unhex("aaaaaaaaaaaaaaaa"), 0);
    ASSERT_GE(message.size(), 64u);
    EXPECT_EQ(message.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(message[8], 3);
    // The LMv2 response comes first in the payload, then the NTLMv2 one.
    EXPECT_EQ(hexOf(message.substr(64, 24)), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(message.substr(64 + 24, nt.size()), nt);
}

TEST(NTLM, HandshakeRunsOverThreeExchanges) {
    if (!cfnet::ntlm::available()) GTEST_SKIP() << "no MD4 in this OpenSSL";
    auto auth = CFHTTPAuthenticationCreateFromResponse(
        kCFAllocatorDefault, response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\n"));
    Ref<NSDictionary> credentials =
        NSDictionary::dictionaryWithPairs({{kCFHTTPAuthenticationUsername, NS("User")},
                                           {kCFHTTPAuthenticationPassword, NS("Password")},
                                           {kCFHTTPAuthenticationAccountDomain, NS("Domain")}});
    auto m = request("http://intranet/");
    ASSERT_TRUE(CFHTTPMessageApplyCredentialDictionary(m, auth, credentials, nullptr));
    std::string opening = header(m, "Authorization");
    ASSERT_EQ(opening.rfind("NTLM ", 0), 0u);
    auto negotiate = alloc<NSData>();
    ASSERT_TRUE(negotiate->initWithBase64EncodedString(str(opening.substr(5))));
    EXPECT_EQ(std::string(negotiate->view()), cfnet::ntlm::negotiateMessage());

    // The server's challenge: type 2 with its 8 bytes and target info.
    std::string info = unhex("02000c0044006f006d00610069006e0000000000");
    std::string type2 = std::string("NTLMSSP\0", 8) + unhex("02000000") +
                        unhex("0000000038000000") + unhex("05028280") + unhex("0123456789abcdef") +
                        std::string(8, '\0');
    type2 += static_cast<char>(info.size());
    type2 += '\0';
    type2 += static_cast<char>(info.size());
    type2 += '\0';
    type2 += unhex("30000000");
    type2 += info;
    EXPECT_TRUE(CFHTTPAuthenticationUpdateFromResponse(
        auth, response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " + base64Of(type2) +
                       "\r\n")));
    ASSERT_TRUE(CFHTTPMessageApplyCredentialDictionary(m, auth, credentials, nullptr));
    auto answer = alloc<NSData>();
    ASSERT_TRUE(answer->initWithBase64EncodedString(str(header(m, "Authorization").substr(5))));
    std::string type3(answer->view());
    ASSERT_GE(type3.size(), 64u);
    EXPECT_EQ(type3[8], 3);
    // The user and domain fields carry UTF-16 names.
    auto field = [&](size_t at) {
        size_t length = static_cast<unsigned char>(type3[at]);
        size_t offset = static_cast<unsigned char>(type3[at + 4]);
        return type3.substr(offset, length);
    };
    EXPECT_EQ(field(28), std::string("D\0o\0m\0a\0i\0n\0", 12));
    EXPECT_EQ(field(36), std::string("U\0s\0e\0r\0", 8));

    // Refused after the last step: still valid (the caller counts its attempts), starting over.
    EXPECT_TRUE(CFHTTPAuthenticationUpdateFromResponse(
        auth, response("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\n")));
    ASSERT_TRUE(CFHTTPMessageApplyCredentialDictionary(m, auth, credentials, nullptr));
    EXPECT_EQ(header(m, "Authorization"), opening);
}
