// The team vault envelope: round trips, every refusal code, and exchange with an independent
// implementation (python3-cryptography) in both directions.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "core/json.h"
#include "core/team_vault.h"

namespace tolvex {
namespace {

// The error code of opening, or "ok".
std::string openCode(const std::string& text, const std::string& password) {
    try {
        teamVaultAbrir(text, password).result();
        return "ok";
    } catch (const TeamVaultError& e) {
        return e.codigo;
    }
}

TeamVaultKey quickKey(const std::string& password) {
    return teamVaultDerivar(password, 1000, std::string(16, 's')).result();
}

TEST(TeamVault, EnvelopeRoundTripsWithAFreshNonceEachWrite) {
    const TeamVaultMap secrets{{"api_key", "k-123"}, {"clave", "contraseña €"}, {"empty", ""}};
    const TeamVaultKey key = quickKey("pw");
    const std::string first = teamVaultCifrar(key, secrets).result();
    const std::string second = teamVaultCifrar(key, secrets).result();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("{\n  \"tolvex\": \"team-vault\",\n  \"v\": 1,\n  \"kdf\": {\n    \"alg\": "
                          "\"pbkdf2-hmac-sha256\",\n    \"iter\": 1000,\n    \"salt\": \"c3Nzc3Nzc3Nzc3Nzc3Nzcw==\"",
                          0),
              0u)
        << first;
    for (const auto& text : {first, second}) {
        const TeamVaultAbierto opened = teamVaultAbrir(text, "pw").result();
        EXPECT_EQ(opened.mapa, secrets);
        EXPECT_EQ(opened.key, key);
    }
    const Json env = *tryDecode(first);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(env["cipher"]["nonce"].get<std::string>())).size(), 12);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(env["data"].get<std::string>())).size(),
              static_cast<qsizetype>(compactJson(Json{{"api_key", "k-123"}, {"clave", "contraseña €"}, {"empty", ""}}).size() + 16));
}

TEST(TeamVault, DerivationDependsOnPasswordSaltAndCount) {
    const auto a = quickKey("pw");
    EXPECT_EQ(a.key.size(), 32u);
    EXPECT_EQ(quickKey("pw"), a);
    EXPECT_NE(teamVaultDerivar("pw", 1000, std::string(16, 't')).result().key, a.key);
    EXPECT_NE(teamVaultDerivar("pw", 1001, std::string(16, 's')).result().key, a.key);
    EXPECT_NE(quickKey("pW").key, a.key);
    const auto fresh = teamVaultDerivar("pw").result();
    EXPECT_EQ(fresh.iteraciones, 200000);
    EXPECT_EQ(fresh.salt.size(), 16u);
    EXPECT_NE(teamVaultDerivar("pw", 1000).result().salt, teamVaultDerivar("pw", 1000).result().salt);
}

TEST(TeamVault, RefusesDamagedForeignAndNewerEnvelopes) {
    const std::string good = teamVaultCifrar(quickKey("pw"), {{"a", "1"}}).result();
    const Json base = *tryDecode(good);
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](Json&) {}, "ok"},
        {"no version opens as 1", [](Json& j) { j.erase("v"); }, "ok"},
        {"version 2", [](Json& j) { j["v"] = 2; }, "version"},
        {"version as text", [](Json& j) { j["v"] = "1"; }, "formato"},
        {"no marker", [](Json& j) { j.erase("tolvex"); }, "formato"},
        {"other marker", [](Json& j) { j["tolvex"] = "vault"; }, "formato"},
        {"other kdf", [](Json& j) { j["kdf"]["alg"] = "scrypt"; }, "version"},
        {"other cipher", [](Json& j) { j["cipher"]["alg"] = "chacha20-poly1305"; }, "version"},
        {"kdf not an object", [](Json& j) { j["kdf"] = "pbkdf2"; }, "formato"},
        {"no cipher", [](Json& j) { j.erase("cipher"); }, "formato"},
        {"count as text", [](Json& j) { j["kdf"]["iter"] = "1000"; }, "formato"},
        {"count with a fraction", [](Json& j) { j["kdf"]["iter"] = 1000.5; }, "formato"},
        {"count zero", [](Json& j) { j["kdf"]["iter"] = 0; }, "formato"},
        {"negative count", [](Json& j) { j["kdf"]["iter"] = -5; }, "formato"},
        {"count above ten million", [](Json& j) { j["kdf"]["iter"] = 10000001; }, "formato"},
        {"count past 64 bits of int", [](Json& j) { j["kdf"]["iter"] = std::uint64_t(1) << 40; }, "formato"},
        {"salt not Base64", [](Json& j) { j["kdf"]["salt"] = "@@@"; }, "formato"},
        {"no nonce", [](Json& j) { j["cipher"].erase("nonce"); }, "formato"},
        {"nonce of 8 bytes", [](Json& j) { j["cipher"]["nonce"] = "AAAAAAAAAAA="; }, "formato"},
        {"data of 10 bytes", [](Json& j) { j["data"] = "AAAAAAAAAAAAAA=="; }, "formato"},
        {"data altered", [](Json& j) {
             auto bytes = QByteArray::fromBase64(QByteArray::fromStdString(j["data"].get<std::string>()));
             bytes[0] = static_cast<char>(bytes[0] ^ 1);
             j["data"] = bytes.toBase64().toStdString();
         }, "password"},
        {"other salt", [](Json& j) { j["kdf"]["salt"] = "dHR0dHR0dHR0dHR0dHR0dA=="; }, "password"},
    };
    for (const auto& c : cases) {
        Json env = base;
        c.edit(env);
        EXPECT_EQ(openCode(prettyJson(env), "pw"), c.code) << c.name;
    }
    EXPECT_EQ(openCode(good, "wrong"), "password");
    EXPECT_EQ(openCode("not json at all", "pw"), "formato");
    EXPECT_EQ(openCode("[1, 2]", "pw"), "formato");
    EXPECT_EQ(TeamVaultError("password").toString(), "TeamVaultError(password)");
}

// An interpreter with python3-cryptography, or empty. Debian's own python first.
QString pythonWithCryptography() {
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(candidate, {"-c", "import cryptography.hazmat.primitives.ciphers.aead"});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return {};
}

constexpr const char* kPeerScript = R"PY(
import base64, json, os, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

def derive(password, salt, count):
    return PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=count).derive(password.encode("utf-8"))

mode, path, password = sys.argv[1], sys.argv[2], sys.argv[3]
if mode == "open":
    env = json.load(open(path, encoding="utf-8"))
    assert env["tolvex"] == "team-vault" and env["v"] == 1
    assert env["kdf"]["alg"] == "pbkdf2-hmac-sha256" and env["cipher"]["alg"] == "aes-256-gcm"
    key = derive(password, base64.b64decode(env["kdf"]["salt"]), env["kdf"]["iter"])
    plain = AESGCM(key).decrypt(base64.b64decode(env["cipher"]["nonce"]), base64.b64decode(env["data"]), None)
    sys.stdout.write(json.dumps(json.loads(plain.decode("utf-8")), sort_keys=True))
else:
    salt, nonce = os.urandom(16), os.urandom(12)
    key = derive(password, salt, 200000)
    data = AESGCM(key).encrypt(nonce, sys.argv[4].encode("utf-8"), None)
    env = {"tolvex": "team-vault", "v": 1,
           "kdf": {"alg": "pbkdf2-hmac-sha256", "iter": 200000, "salt": base64.b64encode(salt).decode()},
           "cipher": {"alg": "aes-256-gcm", "nonce": base64.b64encode(nonce).decode()},
           "data": base64.b64encode(data).decode()}
    open(path, "w", encoding="utf-8").write(json.dumps(env, indent=2))
)PY";

TEST(TeamVault, ExchangesFilesWithPythonCryptography) {
    const QString python = pythonWithCryptography();
    if (python.isEmpty()) GTEST_SKIP() << "python3 with the cryptography package is not installed";
    QTemporaryDir dir;
    const QString ours = dir.filePath("ours_team_vault.json");
    const QString theirs = dir.filePath("theirs_team_vault.json");
    const std::string password = "contraseña del equipo";
    const TeamVaultMap secrets{{"db_password", "s3cr€t"}, {"token", "abc"}};

    const TeamVaultKey key = teamVaultDerivar(password).result();
    QFile out(ours);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(teamVaultCifrar(key, secrets).result()));
    out.close();

    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(python, QStringList{"-c", kPeerScript} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    };
    const QString pw = QString::fromStdString(password);
    EXPECT_EQ(run({"open", ours, pw}), R"({"db_password": "s3cr\u20act", "token": "abc"})");

    run({"write", theirs, pw, QString::fromUtf8(R"({"x":"1","ñ":"€"})")});
    QFile in(theirs);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const std::string text = in.readAll().toStdString();
    const TeamVaultAbierto opened = teamVaultAbrir(text, password).result();
    EXPECT_EQ(opened.mapa, (TeamVaultMap{{"x", "1"}, {"ñ", "€"}}));
    EXPECT_EQ(opened.key.iteraciones, 200000);
    EXPECT_EQ(openCode(text, "not the password"), "password");
}

}  // namespace
}  // namespace tolvex
