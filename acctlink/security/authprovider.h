#pragma once
// The security package behind authenticated proxy tunnels (NTLM, Negotiate): it takes the
// credentials and turns a server challenge into the next token. The component owns one.
#include <string>

namespace acctlink {

class CAuthProvider {
public:
    virtual ~CAuthProvider() = default;
    // Starts an exchange with the package ("NTLM" or "Negotiate"); a user written as domain,
    // backslash, name carries its domain; empty user and password mean the logged-on user.
    virtual int SetIdentity(const std::string& package, const std::string& user,
                            const std::string& password) = 0;
    // The first token for the target (a service name such as HTTP@proxy.example).
    virtual int FirstToken(const std::string& target, std::string& token) = 0;
    // The token that answers the server's token.
    virtual int NextToken(const std::string& target, const std::string& serverToken,
                          std::string& token) = 0;
    // The text of the last failure.
    virtual std::string ErrorText() const = 0;
};

}  // namespace acctlink
