// Traffic as a peer or proxy may shape it: masking never fails, and a SOCKS 5 password or an
// Authorization header's value never survives it, however the bytes are cut into pieces.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/secrets/secretmask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::secrets::TrafficForm;
    using platform::secrets::TrafficMasker;
    // With fewer than 3 bytes, size - 2 below would be 0 and the modulo would divide by zero.
    if (size < 3) return 0;
    const std::size_t cut = data[0];
    // split falls in 2..size-1, so user may be empty and rest has at least one byte. With size 10
    // and data[1] = 20, split is 20 % 8 + 2 = 6, user is data[2..6) and rest is the last 4 bytes.
    const std::size_t split = std::size_t(data[1]) % (size - 2) + 2;
    const std::string user(reinterpret_cast<const char*>(data + 2), split - 2);
    const std::string rest(reinterpret_cast<const char*>(data + split), size - split);
    // The prefix keeps the password non-empty, and the 200-byte cap keeps its length, at most 204,
    // within the single length byte SOCKS 5 gives it.
    const std::string password = "P4ss" + user.substr(0, 200);
    for (const TrafficForm form : {TrafficForm::Stream, TrafficForm::Socks4Request,
                                   TrafficForm::Socks5Auth}) {
        std::string wire;
        if (form == TrafficForm::Socks5Auth) {
            const std::string u = user.substr(0, 255);
            wire = std::string{1, char(u.size())} + u + char(password.size()) + password;
        } else if (form == TrafficForm::Socks4Request) {
            wire = std::string{4, 1, 0, 80, 127, 0, 0, 1} + password + '\0';
        } else {
            wire = "Authorization: Basic " + password + "\r\n";
        }
        wire += rest;
        TrafficMasker m;
        m.expect(form);
        const std::size_t at = cut % (wire.size() + 1);
        const std::string out = m.mask(wire.data(), at) + m.mask(wire.data() + at, wire.size() - at);
        // rest is arbitrary and may hold the password in plain bytes the masker has no cause to
        // hide, so a leak counts only when rest lacks it.
        if (rest.find(password) == std::string::npos &&
            out.find(password) != std::string::npos)
            std::abort();
    }
    return 0;
}
