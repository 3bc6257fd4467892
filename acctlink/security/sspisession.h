#pragma once
// The authentication session of a network component over GSSAPI: Negotiate through SPNEGO,
// NTLM through the gss-ntlmssp mechanism, with a user and password or the default credentials.
#include <string>

#include "acctlink/security/authprovider.h"

namespace acctlink {

namespace SspiResult {
constexpr int LibraryMissing = 270;
constexpr int CannotAcquire = 880;
constexpr int CannotConsume = 881;
constexpr int CannotInitialize = 882;
constexpr int TokenTooLong = 883;
// The peer's token is empty or not a whole message of the package's form; it is never handed to
// the library.
constexpr int UnreadableToken = 884;
}  // namespace SspiResult

class CSspiSession : public CAuthProvider {
public:
    static constexpr size_t kMaxToken = 2048;

    CSspiSession();
    ~CSspiSession() override;
    CSspiSession(const CSspiSession&) = delete;
    CSspiSession& operator=(const CSspiSession&) = delete;

    int SetIdentity(const std::string& package, const std::string& user,
                    const std::string& password) override;
    int AcquireCredentials();
    int FirstToken(const std::string& target, std::string& token) override;
    int NextToken(const std::string& target, const std::string& serverToken,
                  std::string& token) override;
    std::string ErrorText() const override { return error_; }
    void FreeCredentials();
    void DeleteContext();

    const std::string& Package() const { return package_; }
    const std::string& User() const { return user_; }
    const std::string& Domain() const { return domain_; }
    bool HasContext() const { return context_ != nullptr; }
    bool HasCredentials() const { return credentials_ != nullptr; }

private:
    int Step(const std::string& target, const std::string* input, std::string& token);
    void FormatError(unsigned major, unsigned minor);

    std::string error_;
    std::string package_ = "NTLM";
    std::string user_;
    std::string domain_;
    std::string password_;
    void* credentials_ = nullptr;  // gss_cred_id_t
    void* context_ = nullptr;      // gss_ctx_id_t
};

}  // namespace acctlink
