// Authentication challenges of the URL connection: what a challenge carries, and each answer
// the delegate can give (a credential, none, cancelling), for Basic and Digest.
#include "Foundation/Clock.h"
#include "Foundation/NSURLCredential.h"
#include "Foundation/NSURLCredentialStorage.h"
#include "Foundation/NSURLProtectionSpace.h"
#include "URLLoadingTesting.h"

using namespace testhttp;

namespace {

class Authentication : public URLLoadingTest {
protected:
    void SetUp() override {
        URLLoadingTest::SetUp();
        NSURLCredentialStorage::sharedCredentialStorage()->removeAllCredentialsForTesting();
        server.route("GET", "/basic", basicAuth("ann", "secret", "Shop", text("basic inside")));
        server.route("GET", "/digest", digestAuth("bob", "hidden", "Vault", text("digest inside")));
    }
    void TearDown() override {
        NSURLCredentialStorage::sharedCredentialStorage()->removeAllCredentialsForTesting();
        URLLoadingTest::TearDown();
    }
};

Ref<NSURLCredential> credential(
    const char* user, const char* password,
    NSURLCredentialPersistence persistence = NSURLCredentialPersistenceNone) {
    return NSURLCredential::credentialWithUser(str(user), str(password), persistence);
}

}  // namespace

TEST_F(Authentication, AChallengeCarriesTheSpaceTheCountTheProposalAndTheFailure) {
    auto r = make<Recorder>();
    r->onChallenge = [](NSURLAuthenticationChallenge* c) {
        c->sender()->useCredential(credential("ann", "secret"), c);
    };
    std::string url = "http://ann:secret@127.0.0.1:" + std::to_string(server.port()) + "/basic";
    load(requestFor(url), r);
    EXPECT_EQ(r->events,
              lines({"request", "challenge 0", "response 200", "data", "cache", "finish"}));
    EXPECT_EQ(r->body, "basic inside");
    ASSERT_EQ(r->challenges.size(), 1u);
    auto c = r->challenges[0];
    auto space = c->protectionSpace();
    EXPECT_EQ(space->host()->utf8(), "127.0.0.1");
    EXPECT_EQ(space->port(), server.port());
    EXPECT_EQ(space->protocol()->utf8(), "http");
    EXPECT_EQ(space->realm()->utf8(), "Shop");
    EXPECT_TRUE(space->authenticationMethod()->isEqualToString(NSURLAuthenticationMethodHTTPBasic));
    EXPECT_EQ(c->previousFailureCount(), 0);
    ASSERT_TRUE(c->proposedCredential());
    EXPECT_EQ(c->proposedCredential()->user()->utf8(), "ann");
    EXPECT_EQ(as<NSHTTPURLResponse>(c->failureResponse())->statusCode(), 401);
}

TEST_F(Authentication, AWrongCredentialIsAskedAgainWithTheFailureCounted) {
    auto r = make<Recorder>();
    r->onChallenge = [](NSURLAuthenticationChallenge* c) {
        bool first = c->previousFailureCount() == 0;
        c->sender()->useCredential(
            first ? credential("ann", "wrong")
                  : credential("ann", "secret", NSURLCredentialPersistenceForSession),
            c);
    };
    load(requestFor(server.url("/basic")), r);
    EXPECT_EQ(r->events, lines({"request", "challenge 0", "challenge 1", "response 200", "data",
                                "cache", "finish"}));
    EXPECT_FALSE(r->challenges[0]->proposedCredential());
    // The session credential that worked is kept, and proposed to the next connection.
    auto next = make<Recorder>();
    next->onChallenge = [](NSURLAuthenticationChallenge* c) {
        c->sender()->useCredential(c->proposedCredential(), c);
    };
    auto fresh = requestFor(server.url("/basic"));
    fresh->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    load(fresh, next);
    ASSERT_EQ(next->challenges.size(), 1u);
    ASSERT_TRUE(next->challenges[0]->proposedCredential());
    EXPECT_EQ(next->challenges[0]->proposedCredential()->password()->utf8(), "secret");
    EXPECT_EQ(next->body, "basic inside");
}

TEST_F(Authentication, DigestCredentialsAreAnswered) {
    auto r = make<Recorder>();
    r->onChallenge = [](NSURLAuthenticationChallenge* c) {
        EXPECT_TRUE(c->protectionSpace()->authenticationMethod()->isEqualToString(
            NSURLAuthenticationMethodHTTPDigest));
        EXPECT_EQ(c->protectionSpace()->realm()->utf8(), "Vault");
        c->sender()->useCredential(credential("bob", "hidden"), c);
    };
    load(requestFor(server.url("/digest")), r);
    EXPECT_EQ(r->body, "digest inside") << text(r->error);
    auto answered = server.requestsTo("/digest");
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(answered[1].header("Authorization").rfind("Digest ", 0), 0u);
}

TEST_F(Authentication, ContinuingWithoutACredentialDeliversTheChallengeResponse) {
    for (bool nilCredential : {false, true}) {
        SCOPED_TRACE(nilCredential);
        auto r = make<Recorder>();
        r->onChallenge = [nilCredential](NSURLAuthenticationChallenge* c) {
            if (nilCredential)
                c->sender()->useCredential(nullptr, c);
            else
                c->sender()->continueWithoutCredentialForAuthenticationChallenge(c);
        };
        load(requestFor(server.url("/basic")), r);
        EXPECT_EQ(r->events, lines({"request", "challenge 0", "response 401", "data", "finish"}));
        EXPECT_EQ(r->status(), 401);
        EXPECT_FALSE(r->body.empty());
    }
}

TEST_F(Authentication, CancellingTheChallengeFailsTheLoad) {
    auto r = make<Recorder>();
    r->onChallenge = [](NSURLAuthenticationChallenge* c) {
        c->sender()->cancelAuthenticationChallenge(c);
    };
    load(requestFor(server.url("/digest")), r);
    EXPECT_EQ(r->events, lines({"request", "challenge 0", "fail -1012"}));
    EXPECT_EQ(r->errorCode(), NSURLErrorUserCancelledAuthentication);
}

TEST_F(Authentication, AnUnansweredChallengeIsGivenUpWhenTheTimeOutRunsOut) {
    ManualClockScope clock;
    auto r = make<Recorder>();
    r->onChallenge = [](NSURLAuthenticationChallenge*) {};  // kept, never answered
    auto request = requestFor(server.url("/basic"));
    request->setTimeoutInterval(10);
    auto c = alloc<NSURLConnection>();
    c->initWithRequest(request, r);
    ASSERT_TRUE(runLoopUntil([&] { return !r->challenges.empty(); }));
    advanceRunLoop(11);
    EXPECT_EQ(r->events, lines({"request", "challenge 0", "challenge cancelled", "fail -1001"}));
    // A late answer to the given-up challenge changes nothing.
    r->challenges[0]->sender()->useCredential(credential("ann", "secret"), r->challenges[0]);
    runLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(r->events.size(), 4u);
    EXPECT_EQ(server.requestsTo("/basic").size(), 1u);
}

TEST_F(Authentication, ASchemeThePlatformDoesNotKnowIsAPlainResponse) {
    server.route(
        "GET", "/odd",
        respondWith(Response(401, "no").header("WWW-Authenticate", "Bearer realm=\"api\"")));
    auto r = load(server.url("/odd"));
    EXPECT_EQ(r->events, lines({"request", "response 401", "data", "finish"}));
}

TEST_F(Authentication, AProxyFromTheSettingsAndItsChallenge) {
    TestServer proxy;
    proxy.enableProxy("pu", "pp");
    proxy.mapHost("origin.urlconn.test", server.port());
    server.route("GET", "/o", text("through the proxy"));
    ScopedEnv settings("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    auto r = make<Recorder>();
    r->onChallenge = [](NSURLAuthenticationChallenge* c) {
        c->sender()->useCredential(credential("pu", "pp"), c);
    };
    load(requestFor("http://origin.urlconn.test/o"), r);
    EXPECT_EQ(r->body, "through the proxy") << text(r->error);
    ASSERT_EQ(r->challenges.size(), 1u);
    auto space = r->challenges[0]->protectionSpace();
    EXPECT_TRUE(space->isProxy());
    EXPECT_EQ(space->host()->utf8(), "127.0.0.1");
    EXPECT_EQ(space->port(), proxy.port());
    EXPECT_EQ(space->proxyType()->utf8(), "http");
    EXPECT_EQ(space->realm()->utf8(), "proxy");
    EXPECT_EQ(as<NSHTTPURLResponse>(r->challenges[0]->failureResponse())->statusCode(), 407);
    auto forwarded = server.requestsTo("/o");
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0].header("Proxy-Authorization"), "");
}
