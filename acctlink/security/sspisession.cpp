/*
 * Runs an NTLM or Negotiate client exchange over GSSAPI. SetIdentity stores the package, splits
 * the user into domain and name, and acquires credentials. FirstToken starts a fresh security
 * context, and NextToken feeds each server token, first checked by ReadableChallenge, back into
 * that context, so a context from FirstToken must exist first. credentials_ and context_ are
 * GSSAPI handles held as untyped pointers and released by FreeCredentials and DeleteContext.
 * error_ holds the text of the last failure: a prefix followed by the GSSAPI status messages.
 */
#include "acctlink/security/sspisession.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <openssl/crypto.h>

#include <cstdio>

#include "acctlink/base/resultcodes.h"
#include "acctlink/security/challengetoken.h"

namespace acctlink {

namespace {

// SPNEGO for Negotiate; the NTLMSSP mechanism (gss-ntlmssp) for NTLM.
gss_OID_desc kSpnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc kNtlm = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// Any package name other than "Negotiate" selects the NTLM mechanism.
gss_OID Mechanism(const std::string& package) {
    return package == "Negotiate" ? &kSpnego : &kNtlm;
}

// The bytes are overwritten before clear, because clear keeps the buffer and would otherwise leave
// the old secret in it.
void Wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

CSspiSession::CSspiSession() = default;

CSspiSession::~CSspiSession() {
    // The context is deleted before the credentials it was built from are released.
    DeleteContext();
    FreeCredentials();
    Wipe(password_);
}

void CSspiSession::FreeCredentials() {
    if (!credentials_) return;
    OM_uint32 minor = 0;
    gss_cred_id_t cred = static_cast<gss_cred_id_t>(credentials_);
    gss_release_cred(&minor, &cred);
    credentials_ = nullptr;
}

void CSspiSession::DeleteContext() {
    if (!context_) return;
    OM_uint32 minor = 0;
    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(context_);
    gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    context_ = nullptr;
}

// Two passes: the major code through GSS_C_GSS_CODE, then a nonzero minor code through
// GSS_C_MECH_CODE. Each code may map to several messages, fetched until gss_display_status resets
// its context to 0. The texts are joined with spaces, trailing blanks and control characters are
// trimmed, and the result is appended to error_ after the prefix the caller set.
void CSspiSession::FormatError(unsigned major, unsigned minor) {
    // The mechanism's own text says more than the generic one; both when there are both.
    std::string text;
    for (int pass = 0; pass < 2; ++pass) {
        const OM_uint32 code = pass == 0 ? major : minor;
        if (pass == 1 && minor == 0) break;
        OM_uint32 context = 0, m = 0;
        do {
            gss_buffer_desc buf = GSS_C_EMPTY_BUFFER;
            if (GSS_ERROR(gss_display_status(&m, code, pass == 0 ? GSS_C_GSS_CODE : GSS_C_MECH_CODE,
                                             GSS_C_NO_OID, &context, &buf)))
                break;
            if (!text.empty()) text += ' ';
            text.append(static_cast<const char*>(buf.value), buf.length);
            gss_release_buffer(&m, &buf);
        } while (context != 0);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    error_ += text.empty() ? "Unknown error." : text;
}

int CSspiSession::SetIdentity(const std::string& package, const std::string& user,
                              const std::string& password) {
    package_ = package;
    Wipe(password_);
    password_ = password;
    const size_t slash = user.find('\\');
    domain_ = slash == std::string::npos ? "" : user.substr(0, slash);
    user_ = slash == std::string::npos ? user : user.substr(slash + 1);
    // The old context and credentials belong to the previous identity, so both are released before
    // the new acquisition.
    DeleteContext();
    FreeCredentials();
    return AcquireCredentials();
}

int CSspiSession::AcquireCredentials() {
    FreeCredentials();
    error_.clear();
    OM_uint32 minor = 0, major;
    gss_OID_set_desc mechs = {1, Mechanism(package_)};
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    // Empty user and password ask for the default credentials of the logged-on user, with no name.
    if (user_.empty() && password_.empty()) {
        major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
                                 &cred, nullptr, nullptr);
    } else {
        // The principal is rebuilt as domain, backslash, user and imported as a user name.
        std::string principal = domain_.empty() ? user_ : domain_ + "\\" + user_;
        gss_buffer_desc nameBuf = {principal.size(), principal.data()};
        gss_name_t name = GSS_C_NO_NAME;
        major = gss_import_name(&minor, &nameBuf, GSS_C_NT_USER_NAME, &name);
        if (!GSS_ERROR(major)) {
            gss_buffer_desc pass = {password_.size(), password_.data()};
            major = gss_acquire_cred_with_password(&minor, name, &pass, GSS_C_INDEFINITE, &mechs,
                                                   GSS_C_INITIATE, &cred, nullptr, nullptr);
            OM_uint32 m = 0;
            gss_release_name(&m, &name);
        }
        // The session keeps the password only as long as a new acquisition may need it.
        Wipe(password_);
    }
    // A failure in either branch, whether import or acquisition, lands here with its codes; the
    // handle is stored only on success.
    if (GSS_ERROR(major)) {
        error_ = "Could not acquire security credentials (" + HexCode(major) + "): ";
        FormatError(major, minor);
        return SspiResult::CannotAcquire;
    }
    credentials_ = cred;
    return 0;
}

// The target is imported as a host-based service name on every step. context_ may be null, and
// gss_init_sec_context then creates the context.
int CSspiSession::Step(const std::string& target, const std::string* input, std::string& token) {
    token.clear();
    OM_uint32 minor = 0, major;
    gss_name_t name = GSS_C_NO_NAME;
    std::string service = target;
    gss_buffer_desc nameBuf = {service.size(), service.data()};
    major = gss_import_name(&minor, &nameBuf, GSS_C_NT_HOSTBASED_SERVICE, &name);
    if (!GSS_ERROR(major)) {
        gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(context_);
        gss_buffer_desc in = GSS_C_EMPTY_BUFFER;
        if (input) in = {input->size(), const_cast<char*>(input->data())};
        gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
        major = gss_init_sec_context(&minor, static_cast<gss_cred_id_t>(credentials_), &ctx, name,
                                     Mechanism(package_), 0, GSS_C_INDEFINITE,
                                     GSS_C_NO_CHANNEL_BINDINGS, input ? &in : GSS_C_NO_BUFFER,
                                     nullptr, &out, nullptr, nullptr);
        // The handle is written back even on error, since the call may have created or replaced it
        // and DeleteContext must release it.
        context_ = ctx;
        // A continue-needed major status is not an error: the token is returned with 0, so the
        // caller sends it and waits for the server's answer.
        if (!GSS_ERROR(major) && out.length > 0) {
            // A token longer than kMaxToken is rejected whole, and both GSSAPI buffers are
            // released before returning.
            if (out.length > kMaxToken) {
                OM_uint32 m = 0;
                gss_release_buffer(&m, &out);
                gss_release_name(&m, &name);
                error_ = "Error computing Authentication Token: buffer boundary exceeded.";
                return SspiResult::TokenTooLong;
            }
            token.assign(static_cast<const char*>(out.value), out.length);
        }
        OM_uint32 m = 0;
        gss_release_buffer(&m, &out);
        gss_release_name(&m, &name);
    }
    // A failed name import also ends here; the message and result are chosen by whether an input
    // token was given.
    if (GSS_ERROR(major)) {
        error_ = input ? "Error consuming security token (" : "Could not initialize security context (";
        error_ += HexCode(major) + "): ";
        FormatError(major, minor);
        return input ? SspiResult::CannotConsume : SspiResult::CannotInitialize;
    }
    return 0;
}

int CSspiSession::FirstToken(const std::string& target, std::string& token) {
    // A first token begins a new exchange: a context left from one before is no input for it
    // (a mechanism given a context and no token may read from nothing).
    DeleteContext();
    return Step(target, nullptr, token);
}

int CSspiSession::NextToken(const std::string& target, const std::string& serverToken,
                            std::string& token) {
    token.clear();
    // Without a context from FirstToken, or with a token that is not a whole challenge of the
    // package's form, nothing reaches GSSAPI; an empty token gets its own message.
    if (!context_ || !ReadableChallenge(package_, serverToken)) {
        error_ = serverToken.empty() ? "The " + package_ + " challenge holds no token."
                                     : "The " + package_ + " challenge token cannot be read.";
        return SspiResult::UnreadableToken;
    }
    return Step(target, &serverToken, token);
}

}  // namespace acctlink
