#include "account/trust_anchors.h"

#include <gtest/gtest.h>

namespace {

TEST(TrustAnchors, CaFileIsAPlainNameBesideTheOverrideFile) {
  struct Case {
    const wchar_t* overrideFile;
    const wchar_t* value;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Quillnet\\Quillnet.exe.ini", L"operator-ca.pem",
       L"C:\\Program Files\\Quillnet\\operator-ca.pem"},
      {L"/opt/quillnet/service.ini", L"ca_2.crt", L"/opt/quillnet/ca_2.crt"},
      {L"C:\\Q\\Quillnet.exe.ini", L"..\\ca.pem", L""},
      {L"C:\\Q\\Quillnet.exe.ini", L"../ca.pem", L""},
      {L"C:\\Q\\Quillnet.exe.ini", L"..", L""},
      {L"C:\\Q\\Quillnet.exe.ini", L"certs\\ca.pem", L""},
      {L"C:\\Q\\Quillnet.exe.ini", L"C:\\ca.pem", L""},
      {L"C:\\Q\\Quillnet.exe.ini", L"C:ca.pem", L""},
      {L"C:\\Q\\Quillnet.exe.ini", L"\\\\server\\share\\ca.pem", L""},
      {L"/opt/quillnet/service.ini", L"/etc/ssl/ca.pem", L""},
      {L"/opt/quillnet/service.ini", L".hidden.pem", L""},
      {L"/opt/quillnet/service.ini", L"ca.pem:stream", L""},
      {L"/opt/quillnet/service.ini", L"ca pem", L""},
      {L"/opt/quillnet/service.ini", L"", L""},
      {L"service.ini", L"ca.pem", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OperatorCaFilePath(c.overrideFile, c.value), c.expected) << c.overrideFile << " + " << c.value;
  EXPECT_EQ(OperatorCaFilePath(L"/q/s.ini", std::wstring(129, L'a')), L"") << "an overlong name";
}

// A real certificate (an ephemeral one, never trusted for anything).
const char* const kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBfjCCASOgAwIBAgIUSRMDn49FfGF9pggMaP1EYocwnhcwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJdGVzdCBjZXJ0MB4XDTI2MTIxMDE1MTEwM1oXDTM2MTIwNzE1
MTEwM1owFDESMBAGA1UEAwwJdGVzdCBjZXJ0MFkwEwYHKoZIzj0CAQYIKoZIzj0D
AQcDQgAEPq6lMi0ohXFAgjwqn64Xx2oHg9ZqwhHE3HmiUtZOfAvs4EtP53G/ZTNa
RshA7CxS0WJf2AbloaMuDPzwSzEhU6NTMFEwHQYDVR0OBBYEFAVIGobnNbqnzLxn
XY6mmY5txxQBMB8GA1UdIwQYMBaAFAVIGobnNbqnzLxnXY6mmY5txxQBMA8GA1Ud
EwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSQAwRgIhAO2ZKtX9nEsgubNKhs3UTEWV
rssCbyjChSBeBHQEQDtZAiEAkU+9eTiwrVb4o+GzQB/6QXvP4/ZkHkdDu2qiH+Fb
qD8=
-----END CERTIFICATE-----
)";

TEST(TrustAnchors, OnlyWholeCertificatesBecomeAnchors) {
  struct Case {
    const char* name;
    std::string pem;
    bool accepted;
  };
  const std::string cert = kCertificate;
  const Case cases[] = {
      {"nothing", "", false},
      {"text without a certificate", "operator notes\n", false},
      {"a key instead", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", false},
      {"a block with broken base64", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", false},
      {"a truncated block", cert.substr(0, cert.size() / 2), false},
      {"one certificate", cert, true},
      {"two certificates with notes between", cert + "notes\n" + cert, true},
      {"a certificate and then a damaged one", cert + cert.substr(0, cert.size() - 40), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetExtraTrustAnchorsPem(c.pem), c.accepted) << c.name;
    EXPECT_EQ(HasExtraTrustAnchors(), c.accepted) << c.name;
  }
  ClearExtraTrustAnchors();
}

}  // namespace
