// SCRAM-SHA-256 against the example exchange of RFC 7677, and its refusals.
#include "proto/scram.h"

#include <gtest/gtest.h>

#include "proto/crypto.h"

namespace qs::proto {
namespace {

// RFC 7677, section 3.
const std::string kClientNonce = "rOprNGfwEbeRWgbNEkqO";
const std::string kServerNonce = "%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
const std::string kClientFirst = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
// The server nonce starts with the client nonce and extends it; the salt and the count 4096 match
// those RfcCredentials is made with.
const std::string kServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W20BgU6FTQ8zgMtIAtm6mU==,i=4096";
const std::string kClientFinal =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
    "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const std::string kServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

// The RFC exchange only reproduces if these credentials use the same password, salt and iteration
// count as kServerFirst.
ScramCredentials RfcCredentials() {
    return MakeScramCredentials("pencil", *Base64Decode("W20BgU6FTQ8zgMtIAtm6mU=="), 4096);
}

// A lookup that knows exactly one name; any other gives nullopt, which sends the server down its
// unknown-user path.
ScramServer::Lookup OnlyUser(const std::string& name, const ScramCredentials& c) {
    return [name, c](const std::string& user) -> std::optional<ScramCredentials> {
        if (user == name) return c;
        return std::nullopt;
    };
}

// Every server in these tests gets this same key, so results from separate servers can be
// compared.
const Bytes kFakeKey(32, 0x5a);

// With the fixed nonce, the client's messages must equal the RFC's byte for byte;
// VerifyServerFinal accepts only the expected v= signature and refuses an e= error.
TEST(Scram, ClientMatchesRfc7677) {
    ScramClient client("user", "pencil", kClientNonce);
    EXPECT_EQ(client.ClientFirst(), kClientFirst);
    const ScramStep final = client.ClientFinal(kServerFirst);
    ASSERT_TRUE(final.Ok());
    EXPECT_EQ(final.message, kClientFinal);
    EXPECT_TRUE(client.VerifyServerFinal(kServerFinal));
    EXPECT_FALSE(client.VerifyServerFinal("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
    EXPECT_FALSE(client.VerifyServerFinal("e=other-error"));
}

TEST(Scram, ClientWithKeptKeysSendsTheSameProofAsWithThePassword) {
    ScramClient first("user", "pencil", kClientNonce);
    ASSERT_TRUE(first.ClientFinal(kServerFirst).Ok());
    // Keys() is read after a successful ClientFinal and holds what the client derived for this
    // salt and count, enough to give the same proof without the password.
    const ScramClientKeys keys = first.Keys();
    EXPECT_EQ(keys.iterations, 4096u);

    ScramClient again("user", keys, kClientNonce);
    EXPECT_EQ(again.ClientFirst(), kClientFirst);
    const ScramStep final = again.ClientFinal(kServerFirst);
    ASSERT_TRUE(final.Ok());
    EXPECT_EQ(final.message, kClientFinal);
    EXPECT_TRUE(again.VerifyServerFinal(kServerFinal));
}

// Kept keys fit only the salt and count they were made for; one server-first changes the last salt
// character, the other asks for 8192 iterations.
TEST(Scram, KeptKeysRefuseAnotherSaltOrIterationCount) {
    ScramClient first("user", "pencil", kClientNonce);
    ASSERT_TRUE(first.ClientFinal(kServerFirst).Ok());
    const std::string r = "r=" + kClientNonce + "xyz";
    for (const std::string& server_first :
         {r + ",s=W22ZaJ0SNY7soEsUEjb6gA==,i=4096", r + ",s=W20BgU6FTQ8zgMtIAtm6mU==,i=8192"}) {
        SCOPED_TRACE(server_first);
        ScramClient again("user", first.Keys(), kClientNonce);
        EXPECT_EQ(again.ClientFinal(server_first).error, ScramError::kKeysDoNotFit);
        // A refused ClientFinal leaves the client unable to accept any server-final.
        EXPECT_FALSE(again.VerifyServerFinal(kServerFinal));
    }
}

// Timing itself is measured in bench/; here the work is counted.
TEST(Scram, ChallengeCostsTheSameHmacsForKnownAndUnknownUsers) {
    // Measures only ServerFirst, as the difference in the process-wide HMAC counter before and
    // after.
    auto hmacs_for_challenge = [](const std::string& user) {
        ScramServer server(OnlyUser("user", RfcCredentials()), kFakeKey, kServerNonce);
        const uint64_t before = HmacSha256Count();
        EXPECT_TRUE(server.ServerFirst("n,,n=" + user + ",r=" + kClientNonce).Ok());
        return HmacSha256Count() - before;
    };
    const uint64_t known = hmacs_for_challenge("user");
    EXPECT_GT(known, 0u) << "the decoy for unknown users is made for known ones too";
    EXPECT_EQ(hmacs_for_challenge("nobody"), known);
}

TEST(Scram, ServerMatchesRfc7677) {
    ScramServer server(OnlyUser("user", RfcCredentials()), kFakeKey, kServerNonce);
    const ScramStep first = server.ServerFirst(kClientFirst);
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(first.message, kServerFirst);
    const ScramStep final = server.ServerFinal(kClientFinal);
    ASSERT_TRUE(final.Ok());
    EXPECT_EQ(final.message, kServerFinal);
    EXPECT_EQ(server.User(), "user");
}

// Runs a whole exchange; returns the server's verdict on the proof.
ScramError Exchange(const std::string& user, const std::string& password) {
    // No nonces are passed, so both sides use their defaults and the exchange is checked end to
    // end rather than against fixed text.
    ScramServer server(OnlyUser("user", RfcCredentials()), kFakeKey);
    ScramClient client(user, password);
    const ScramStep first = server.ServerFirst(client.ClientFirst());
    EXPECT_TRUE(first.Ok());
    const ScramStep client_final = client.ClientFinal(first.message);
    EXPECT_TRUE(client_final.Ok());
    const ScramStep final = server.ServerFinal(client_final.message);
    // The client checks the server's signature only when the server accepted; otherwise the
    // server's error is returned.
    if (final.Ok()) {
        EXPECT_TRUE(client.VerifyServerFinal(final.message));
    }
    return final.error;
}

// A wrong password and an unknown name end with the same kAuthFailed at the final step;
// ServerFirst succeeds for both.
TEST(Scram, WrongPasswordAndUnknownUserFailAlike) {
    EXPECT_EQ(Exchange("user", "pencil"), ScramError::kNone);
    EXPECT_EQ(Exchange("user", "pen"), ScramError::kAuthFailed);
    EXPECT_EQ(Exchange("nobody", "pencil"), ScramError::kAuthFailed);
}

TEST(Scram, UnknownUserGetsAStableSaltOfTheUsualShape) {
    // Separate servers with the same key and nonce. The fake salt repeats for the same name and
    // differs between names. The reply has the real reply's length and iteration count, so its
    // shape does not show whether the name exists.
    auto server_first = [](const std::string& user) {
        ScramServer server(OnlyUser("user", RfcCredentials()), kFakeKey, kServerNonce);
        return server.ServerFirst("n,,n=" + user + ",r=" + kClientNonce).message;
    };
    const std::string a = server_first("nobody");
    EXPECT_EQ(a, server_first("nobody"));
    EXPECT_NE(a, server_first("someone"));
    EXPECT_EQ(a.size(), kServerFirst.size());
    EXPECT_NE(a.find(",i=4096"), std::string::npos);
}

TEST(Scram, NamesWithCommaAndEqualsAreEscaped) {
    ScramCredentials c = MakeScramCredentials("pw", Bytes(16, 1), 4096);
    ScramServer server(OnlyUser("a,b=c", c), kFakeKey);
    ScramClient client("a,b=c", "pw");
    // In the n= field, ',' is sent as =2C and '=' as =3D, and the server undoes both to recover
    // the name.
    EXPECT_NE(client.ClientFirst().find("n=a=2Cb=3Dc,"), std::string::npos);
    const ScramStep first = server.ServerFirst(client.ClientFirst());
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(server.User(), "a,b=c");
    EXPECT_TRUE(server.ServerFinal(client.ClientFinal(first.message).message).Ok());
}

// 4095 and 1000001 lie just outside the accepted count range, and so does 0, giving
// kBadIterations. A count too long to parse, or one with a sign, is kMalformed instead. The nonce
// must extend the client's own: a different nonce, or the client's alone, is kBadNonce.
TEST(Scram, ClientRefusesBadServerFirst) {
    const std::string r = "r=" + kClientNonce + "xyz";
    const struct {
        std::string server_first;
        ScramError error;
    } cases[] = {
        {r + ",s=W20BgU6FTQ8zgMtIAtm6mU==,i=4095", ScramError::kBadIterations},
        {r + ",s=W20BgU6FTQ8zgMtIAtm6mU==,i=1000001", ScramError::kBadIterations},
        {r + ",s=W20BgU6FTQ8zgMtIAtm6mU==,i=0", ScramError::kBadIterations},
        {r + ",s=W20BgU6FTQ8zgMtIAtm6mU==,i=99999999999", ScramError::kMalformed},
        {r + ",s=W20BgU6FTQ8zgMtIAtm6mU==,i=-1", ScramError::kMalformed},
        {r + ",s=not*base64,i=4096", ScramError::kMalformed},
        {r + ",i=4096", ScramError::kMalformed},
        {"r=someone-else,s=W20BgU6FTQ8zgMtIAtm6mU==,i=4096", ScramError::kBadNonce},
        {"r=" + kClientNonce + ",s=W20BgU6FTQ8zgMtIAtm6mU==,i=4096", ScramError::kBadNonce},
        {"", ScramError::kMalformed},
        {"e=unknown-user", ScramError::kMalformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server_first);
        ScramClient client("user", "pencil", kClientNonce);
        EXPECT_EQ(client.ClientFinal(c.server_first).error, c.error);
        // After a refused server-first, even the RFC's genuine server-final must not verify.
        EXPECT_FALSE(client.VerifyServerFinal(kServerFinal));
    }
}

TEST(Scram, ServerRefusesBadClientMessages) {
    // Empty text, no bare part, a channel-binding request, a missing nonce, attributes out of
    // order, an escape other than =2C or =3D, an empty name, a comma inside the nonce, and an
    // extra m= attribute.
    const std::string first_cases[] = {
        "",
        "n,,",
        "p=tls-server-end-point,,n=user,r=abc",
        "n,,n=user",
        "n,,r=abc,n=user",
        "n,,n=us=2Xer,r=abc",
        "n,,n=,r=abc",
        "n,,n=user,r=a,b",
        "n,,n=user,r=abc,m=ext",
    };
    for (const auto& m : first_cases) {
        SCOPED_TRACE(m);
        ScramServer server(OnlyUser("user", RfcCredentials()), kFakeKey);
        EXPECT_EQ(server.ServerFirst(m).error, ScramError::kMalformed);
    }
    // Missing or unreadable fields are kMalformed. A well-formed message with a wrong nonce, a
    // changed c= value or a changed proof is kAuthFailed, the same answer a wrong password gets.
    const struct {
        std::string client_final;
        ScramError error;
    } final_cases[] = {
        {"c=biws,r=x", ScramError::kMalformed},
        {"c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=short",
         ScramError::kMalformed},
        {"c=biws,r=rOprNGfwEbeRWgbNEkqO,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
         ScramError::kAuthFailed},
        {"c=eSws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
         "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
         ScramError::kAuthFailed},
        {"c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
         "p=eHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
         ScramError::kAuthFailed},
    };
    for (const auto& c : final_cases) {
        SCOPED_TRACE(c.client_final);
        ScramServer server(OnlyUser("user", RfcCredentials()), kFakeKey, kServerNonce);
        ASSERT_TRUE(server.ServerFirst(kClientFirst).Ok());
        EXPECT_EQ(server.ServerFinal(c.client_final).error, c.error);
    }
    // ServerFinal before any ServerFirst has no exchange to finish.
    ScramServer fresh(OnlyUser("user", RfcCredentials()), kFakeKey, kServerNonce);
    EXPECT_EQ(fresh.ServerFinal(kClientFinal).error, ScramError::kMalformed);
}

// Only canonical padded text decodes: a length that is a multiple of 4, '=' only as the last one
// or two characters, and the standard alphabet with nothing around it.
TEST(Crypto, Base64) {
    const struct {
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9", std::nullopt},
        {"Zm=v", std::nullopt},
        {"Z===", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zm*v", std::nullopt},
        // Every bit of the alphabet, and a zero byte, come through.
        {"+/+/", "\xfb\xff\xbf"},
        {"AP8=", std::string("\0\xff", 2)},
        {"/w==", "\xff"},
        // White space around the text, '=' inside it, too much padding, the URL-safe alphabet and
        // a NUL are refused, not skipped or read as zero bits.
        {"    Zm9v", std::nullopt},
        {"Zm9v    ", std::nullopt},
        {"Z=9v", std::nullopt},
        {"Zm9v====", std::nullopt},
        {"Zm==Zm9v", std::nullopt},
        {"-_8=", std::nullopt},
        {std::string("Zm9\0", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = Base64Decode(c.text);
        ASSERT_EQ(got.has_value(), c.bytes.has_value());
        if (!got) continue;
        EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
        // Encoding back to the input shows that each accepted text is the one spelling of its
        // bytes.
        EXPECT_EQ(Base64Encode(*got), c.text);
    }
}

}  // namespace
}  // namespace qs::proto
