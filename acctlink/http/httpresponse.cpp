/*
 * Parses an HTTP response incrementally as a state machine. Feed takes each received slice, and
 * TakeLine gathers lines across slices in line_. The state decides whether a line is a status
 * line, a header, a chunk size or a trailer, while body bytes go through BodyData either to Append
 * or to the zlib Decode. Closed settles bodies that end with the connection. Fail keeps only the
 * first failure and moves to Done, Finish marks completion, and after either every later Feed
 * returns at once. Reset must come before each response; only the cookies outlive it.
 */
#include "acctlink/http/httpresponse.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace acctlink {

namespace {

// Only space and tab count as blanks; CR and LF have already been removed by TakeLine.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A decimal size without sign; false when it is not one or does not fit.
bool ParseSize(const std::string& text, int64_t& value) {
    // Allowing at most 18 digits keeps the value below 10^18, inside int64_t, so no overflow check
    // is needed; a sign or any other character fails, which rejects "-5".
    const std::string t = Trim(text);
    if (t.empty() || t.size() > 18) return false;
    value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Size of the inflate output window; Decode unpacks through it 64 KiB at a time.
constexpr size_t kOutArea = 65536;

}  // namespace

CHttpResponse::CHttpResponse() = default;

CHttpResponse::~CHttpResponse() {
    // The zlib state is ended first; z_ itself is kept across responses for reuse and is freed
    // only here.
    ResetDecoder();
    delete z_;
}

void CHttpResponse::ResetDecoder() {
    // inflateEnd is called only on a stream that inflateInit2 accepted.
    if (z_ && zReady_) inflateEnd(z_);
    zReady_ = false;
    coding_ = 0;
    out_.clear();
    gzipHeaderDone_ = deflateChecked_ = streamEnded_ = false;
    gzipHeader_.clear();
}

void CHttpResponse::Reset(bool allowCompression, int64_t maxData) {
    ResetDecoder();
    allowCompression_ = allowCompression;
    maxData_ = maxData;
    state_ = StatusLine0;
    line_.clear();
    statusLine_.clear();
    version_.clear();
    description_.clear();
    statusCode_ = 0;
    headers_.clear();
    lastName_.clear();
    // -1 means no length was announced, so the body ends with chunks or at the close.
    contentLength_ = -1;
    chunked_ = false;
    chunkLeft_ = 0;
    received_ = 0;
    complete_ = false;
    data_.clear();
    error_ = 0;
    errorText_.clear();
}

// Only the first code and text are kept, so a later failure cannot hide the cause; Done makes Feed
// skip the rest of its input.
int CHttpResponse::Fail(int code, const char* text) {
    if (!error_) {
        error_ = code;
        errorText_ = text;
    }
    state_ = Done;
    return error_;
}

void CHttpResponse::Finish() {
    // Finish can be reached twice, at the end of the length and again from Closed; the guard keeps
    // its check from running a second time.
    if (complete_) return;
    // A compressed body that stops before its stream's end is not the whole body.
    if (coding_ && !error_ && received_ > 0 && !streamEnded_)
        Fail(HttpResult::Protocol, "Could not decompress content.");
    complete_ = true;
    state_ = Done;
}

// Bytes up to the LF gather in line_ and p moves past the LF; only a whole line is swapped out,
// without its trailing CR. With no LF the partial line stays in line_ and false is returned, and a
// partial line longer than kMaxLine fails instead of growing without bound.
bool CHttpResponse::TakeLine(const char*& p, const char* end, std::string& line) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* stop = lf ? static_cast<const char*>(lf) : end;
    line_.append(p, static_cast<size_t>(stop - p));
    p = lf ? stop + 1 : end;
    if (line_.size() > kMaxLine) {
        Fail(HttpResult::Protocol, "A response line is too long.");
        return false;
    }
    if (!lf) return false;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    line.swap(line_);
    line_.clear();
    return true;
}

int CHttpResponse::Feed(const char* data, size_t length) {
    const char* p = data;
    const char* end = data + length;
    std::string line;
    // Each pass consumes input or changes state; a failure or completion stops the loop and leaves
    // the remaining bytes unread.
    while (p < end && !error_ && !complete_) {
        switch (state_) {
            case StatusLine0:
                // The byte is not consumed here: continue re-enters the loop in Body with
                // statusCode_ still 0.
                if (line_.empty() && *p != 'H') {
                    // No status line: everything is body, up to the close.
                    state_ = Body;
                    contentLength_ = -1;
                    continue;
                }
                if (TakeLine(p, end, line)) StatusLineIn(line);
                break;
            case Interim:
                if (!TakeLine(p, end, line)) break;
                // Lines after a 1xx status are discarded up to the blank line, after which a fresh
                // status line is expected; a line starting with 'H' before that is read as the
                // next status line.
                if (line.empty()) state_ = StatusLine0;
                else if (line[0] == 'H') StatusLineIn(line);
                break;
            case HeaderLines:
                if (TakeLine(p, end, line)) HeaderLine(line);
                break;
            case Body: {
                size_t n = static_cast<size_t>(end - p);
                // With a known length only the missing bytes are taken: Content-Length 5 and
                // "helloEXTRA" give n = min(10, 5) = 5, Finish follows, and "EXTRA" is never read.
                if (contentLength_ >= 0) n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), contentLength_ - received_));
                BodyData(p, n);
                p += n;
                if (contentLength_ >= 0 && received_ >= contentLength_) Finish();
                break;
            }
            case ChunkSize: {
                if (!TakeLine(p, end, line)) break;
                if (line.size() > 4096) return Fail(HttpResult::Protocol, "Invalid chunk size.");
                size_t i = 0;
                int64_t size = 0;
                // Hex digits accumulate with the cap checked after each one, so an oversized size
                // fails before it can overflow: "1a;name=x" gives 26 and stops at ';', while
                // sixteen 'f's pass kBodyCap within a few digits.
                while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
                    const char c = line[i++];
                    size = size * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                    if (size > kBodyCap) return Fail(HttpResult::Protocol, "Invalid chunk size.");
                }
                // Extensions after ";" are ignored; anything else is not a size.
                if (i == 0 || (i < line.size() && line[i] != ';' && !IsBlank(line[i])))
                    return Fail(HttpResult::Protocol, "Invalid chunk size.");
                chunkLeft_ = size;
                // A zero size marks the last chunk; trailer lines follow until the empty one.
                state_ = size == 0 ? Trailers : ChunkData;
                break;
            }
            case ChunkData: {
                // Only bytes up to the end of the current chunk are taken, so its CR LF is left
                // for ChunkEnd, which requires that line to be empty.
                const size_t n = static_cast<size_t>(std::min<int64_t>(end - p, chunkLeft_));
                BodyData(p, n);
                p += n;
                chunkLeft_ -= static_cast<int64_t>(n);
                if (chunkLeft_ == 0) state_ = ChunkEnd;
                break;
            }
            case ChunkEnd:
                if (!TakeLine(p, end, line)) break;
                if (!line.empty()) return Fail(HttpResult::Protocol, "Invalid chunk framing.");
                state_ = ChunkSize;
                break;
            case Trailers:
                if (!TakeLine(p, end, line)) break;
                // Trailer lines are read and dropped; the empty line ends the body.
                if (line.empty()) Finish();
                break;
            case Done:
                // Once in Done, the rest of the input is ignored.
                p = end;
                break;
        }
    }
    return error_;
}

// The close ends a body that has no length, and also trailers still waiting for their blank line.
// A close before any byte of an answer gets its own message. Every other state, such as a
// Content-Length body that is short or an unfinished chunk, fails as cut short.
int CHttpResponse::Closed() {
    if (complete_ || error_) return error_;
    switch (state_) {
        case Body:
            if (contentLength_ < 0) {
                Finish();
                return error_;
            }
            break;
        case Trailers:
            Finish();
            return error_;
        case StatusLine0:
            if (!HasStatus() && line_.empty())
                return Fail(HttpResult::Protocol, "The server closed the connection without an answer.");
            break;
        default:
            break;
    }
    return Fail(HttpResult::Protocol, "The connection closed before the response was complete.");
}

// Splits "HTTP/1.1 404 Not Found" at the first two spaces into version "HTTP/1.1", code 404 and
// description "Not Found". The code must be a nonzero decimal below 1000; 1xx answers go to
// Interim. received_ and data_ are cleared so that a later final answer starts its body afresh.
void CHttpResponse::StatusLineIn(const std::string& line) {
    received_ = 0;
    data_.clear();
    statusLine_ = line;
    const size_t a = line.find(' ');
    version_ = line.substr(0, a);
    std::string rest = a == std::string::npos ? "" : line.substr(a + 1);
    const size_t b = rest.find(' ');
    const std::string code = rest.substr(0, b);
    description_ = b == std::string::npos ? "" : rest.substr(b + 1);
    int64_t value = 0;
    statusCode_ = ParseSize(code, value) && value < 1000 ? static_cast<int>(value) : 0;
    if (statusCode_ == 0) {
        Fail(HttpResult::Protocol, "Invalid status line.");
        return;
    }
    state_ = statusCode_ >= 100 && statusCode_ <= 199 ? Interim : HeaderLines;
}

int CHttpResponse::HeaderLine(const std::string& line) {
    if (line.empty()) {
        EndOfHeaders();
        return error_;
    }
    // The total header text is bounded by kMaxHeaders, checked before the line is added.
    if (headers_.size() + line.size() > kMaxHeaders)
        return Fail(HttpResult::Protocol, "The response headers are too long.");
    const unsigned char first = static_cast<unsigned char>(line[0]);
    // A line starting with a blank, a control byte or a non-ASCII byte is joined to the previous
    // header. The previous CR LF is cut off, the trimmed text follows after one space, and the
    // value is passed on again under the last header's name.
    if (first == ' ' || first == '\t' || first < 32 || first >= 128) {
        // A continuation of the previous header's value.
        if (!headers_.empty()) headers_.resize(headers_.size() - 2);
        headers_ += ' ' + Trim(line) + "\r\n";
        HeaderValue(lastName_, Trim(line));
        return error_;
    }
    headers_ += line + "\r\n";
    const size_t colon = line.find(':');
    // Without a colon the whole line becomes the name and the value is empty.
    lastName_ = line.substr(0, colon);
    std::string value;
    if (colon != std::string::npos) {
        size_t v = colon + 1;
        while (v < line.size() && IsBlank(line[v])) ++v;
        value = line.substr(v);
    }
    HeaderValue(lastName_, value);
    return error_;
}

void CHttpResponse::HeaderValue(const std::string& name, const std::string& value) {
    if (Same(name, "Content-Length")) {
        int64_t n = 0;
        // A Content-Length fails if it is not a plain decimal, exceeds kBodyCap or contradicts an
        // earlier one; repeating the same value is accepted, and a 20-digit value fails in
        // ParseSize.
        if (!ParseSize(value, n) || n > kBodyCap || (contentLength_ >= 0 && n != contentLength_)) {
            Fail(HttpResult::Protocol, "Invalid Content-Length.");
            return;
        }
        contentLength_ = n;
    } else if (Same(name, "Transfer-Encoding")) {
        // Only "chunked", in any case, sets chunked framing; other transfer encodings are not
        // recognised.
        if (Same(Trim(value), "chunked")) chunked_ = true;
    } else if (Same(name, "Content-Encoding")) {
        // With compression off the coding is ignored and the body is kept as sent, still
        // compressed.
        if (!allowCompression_) return;
        const std::string v = Trim(value);
        // A new Content-Encoding replaces any decoder set up by an earlier one; an unknown coding
        // leaves coding_ at 0, so the body passes through unchanged.
        ResetDecoder();
        coding_ = Same(v, "gzip") || Same(v, "x-gzip") ? 1 : Same(v, "deflate") ? 2 : 0;
        if (coding_) {
            if (!z_) z_ = new z_stream_s{};
            *z_ = z_stream_s{};
            // The stream starts as raw deflate (negative window bits). GzipHeader parses gzip's
            // own header, and Decode may switch deflate to zlib's wrapper.
            if (inflateInit2(z_, -15) != Z_OK) {
                Fail(HttpResult::Protocol, "Could not initialize decompressor.");
                return;
            }
            zReady_ = true;
        }
    } else if (Same(name, "Set-Cookie")) {
        SetCookie(value);
    }
}

void CHttpResponse::EndOfHeaders() {
    // Chunked framing takes precedence over any Content-Length.
    if (chunked_) {
        state_ = ChunkSize;
        return;
    }
    state_ = Body;
    // These answers carry no body whatever they announce.
    if (contentLength_ == 0 || statusCode_ == 204 || statusCode_ == 304) Finish();
}

// received_ counts body bytes before decoding, so Finish can tell whether any compressed data came
// at all.
int CHttpResponse::BodyData(const char* data, size_t length) {
    if (length == 0) return 0;
    received_ += static_cast<int64_t>(length);
    if (coding_) return Decode(data, length);
    Append(data, length);
    return error_;
}

void CHttpResponse::Append(const char* data, size_t length) {
    // With a cap, bytes beyond maxData_ are dropped without failing: maxData 4 and a 10-byte body
    // keep "0123". Without a cap, a body that grows past kBodyCap fails.
    if (maxData_ > 0) {
        const int64_t room = maxData_ - static_cast<int64_t>(data_.size());
        if (room <= 0) return;
        length = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(length)));
    } else if (static_cast<int64_t>(data_.size() + length) > kBodyCap) {
        Fail(HttpResult::Protocol, "The response is too large.");
        return;
    }
    // An announced length is taken at its word for the room (never past the cap): the body is
    // then written once instead of moved at every doubling.
    // The room is only a saving: where it cannot be had, the body grows as it comes.
    if (data_.empty() && contentLength_ > 0 && !coding_) {
        try {
            data_.reserve(static_cast<size_t>(
                maxData_ > 0 ? std::min(contentLength_, maxData_) : contentLength_));
        } catch (const std::bad_alloc&) {
        }
    }
    data_.append(data, length);
}

// Checks the gzip header as it accumulates in gzipHeader_. The magic bytes and the deflate method
// are checked as soon as each arrives, and reserved flag bits fail. The optional extra field, the
// NUL-ended name and comment, and the header CRC are then skipped, and on success those bytes are
// erased.
int CHttpResponse::GzipHeader() {
    // Answers 0 when the header is whole, 1 when more bytes are needed, else the failure.
    const std::string& h = gzipHeader_;
    const auto bad = [this] { return Fail(HttpResult::GzipHeader, "The GZIP header is invalid."); };
    if (h.size() >= 1 && static_cast<unsigned char>(h[0]) != 0x1f) return bad();
    if (h.size() >= 2 && static_cast<unsigned char>(h[1]) != 0x8b) return bad();
    if (h.size() >= 3 && h[2] != 8) return bad();
    if (h.size() < 10) return 1;
    const unsigned flags = static_cast<unsigned char>(h[3]);
    if (flags & 0xE0) return bad();
    size_t at = 10;
    if (flags & 0x04) {
        if (h.size() < at + 2) return 1;
        at += 2 + (static_cast<unsigned char>(h[at]) | (static_cast<unsigned char>(h[at + 1]) << 8));
        if (h.size() < at) return 1;
    }
    for (unsigned flag : {0x08u, 0x10u}) {
        if (!(flags & flag)) continue;
        const size_t nul = h.find('\0', at);
        // A name or comment whose NUL has not come within 64 KiB of header fails rather than being
        // buffered forever.
        if (nul == std::string::npos) return h.size() > 65536 ? bad() : 1;
        at = nul + 1;
    }
    if (flags & 0x02) at += 2;
    if (h.size() < at) return 1;
    gzipHeader_.erase(0, at);  // what follows is deflate data
    return 0;
}

int CHttpResponse::Decode(const char* data, size_t length) {
    // A decoder that failed to initialise fails on every body byte.
    if (!zReady_) return Fail(HttpResult::Protocol, "Could not decompress content.");
    if (streamEnded_) return 0;  // the gzip trailer and anything after the stream
    std::string held;
    // The gzip header may arrive split across calls; bytes are held until it is whole, and the
    // data after it is then decoded in the same call.
    if (coding_ == 1 && !gzipHeaderDone_) {
        gzipHeader_.append(data, length);
        const int r = GzipHeader();
        if (r == 1) return 0;
        if (r) return r;
        gzipHeaderDone_ = true;
        held.swap(gzipHeader_);
        data = held.data();
        length = held.size();
    }
    if (coding_ == 2 && !deflateChecked_) {
        // "deflate" is meant with zlib's wrapper but is often sent raw: take either.
        gzipHeader_.append(data, length);
        if (gzipHeader_.size() < 2) return 0;
        const unsigned char b0 = static_cast<unsigned char>(gzipHeader_[0]);
        const unsigned char b1 = static_cast<unsigned char>(gzipHeader_[1]);
        // The two bytes form a zlib header when the low nibble is method 8 and the pair read as a
        // 16-bit number is a multiple of 31. In that case the stream is reinitialised with the
        // wrapper; otherwise it stays raw.
        if ((b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0) {
            inflateEnd(z_);
            *z_ = z_stream_s{};
            if (inflateInit2(z_, 15) != Z_OK) {
                zReady_ = false;
                return Fail(HttpResult::Protocol, "Could not initialize decompressor.");
            }
        }
        deflateChecked_ = true;
        held.swap(gzipHeader_);
        data = held.data();
        length = held.size();
    }
    if (out_.size() != kOutArea) out_.resize(kOutArea);
    z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_->avail_in = static_cast<uInt>(length);
    // Inflates into the 64 KiB window until the input is used up. A full window may leave output
    // pending, so the loop repeats even with no input left. Z_BUF_ERROR with the input exhausted
    // only means nothing more can be produced yet.
    for (;;) {
        z_->next_out = reinterpret_cast<Bytef*>(out_.data());
        z_->avail_out = static_cast<uInt>(kOutArea);
        const int r = inflate(z_, Z_SYNC_FLUSH);
        const size_t produced = kOutArea - z_->avail_out;
        if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && z_->avail_in == 0))
            return Fail(HttpResult::Protocol, "Could not decompress content.");
        // A small answer that unpacks to hundreds of megabytes is a bomb, not a company file's
        // list: real XML packs about ten to one.
        if (z_->total_out > kInflateFloor &&
            z_->total_out - kInflateFloor > kInflateRatio * static_cast<uint64_t>(z_->total_in))
            return Fail(HttpResult::Protocol,
                        "The compressed response unpacks to more than 100 times its size.");
        // The ratio is checked before this window is appended, so a window that breaks it is never
        // kept. For example, 2 MiB out of 5 KiB in is 1 MiB over the floor, more than 100 × 5 KiB.
        Append(out_.data(), produced);
        if (error_) return error_;
        if (r == Z_STREAM_END) {
            streamEnded_ = true;
            return 0;
        }
        // With the input used up and the window not filled, inflate has nothing more to give.
        if (z_->avail_in == 0 && produced < kOutArea) return 0;
    }
}

// Splits "sid=1; Path=/; Domain=qb.example" into name sid, value 1 and its attributes. Attribute
// names match in any case and unknown ones are skipped. A cookie whose name, domain and path equal
// an existing one's in any case updates that cookie's value, expiry and secure flag and keeps the
// first spelling of the name. New cookies beyond 300 are dropped.
void CHttpResponse::SetCookie(const std::string& header) {
    HttpCookie c;
    const size_t eq = header.find('=');
    c.name = Trim(header.substr(0, eq));
    std::string rest = eq == std::string::npos ? "" : header.substr(eq + 1);
    const size_t semi = rest.find(';');
    c.value = rest.substr(0, semi);
    std::string attrs = semi == std::string::npos ? "" : rest.substr(semi + 1);
    while (!attrs.empty()) {
        size_t b = 0;
        while (b < attrs.size() && IsBlank(attrs[b])) ++b;
        attrs.erase(0, b);
        const size_t next = attrs.find(';');
        const std::string item = attrs.substr(0, next);
        attrs = next == std::string::npos ? "" : attrs.substr(next + 1);
        const size_t e = item.find('=');
        const std::string name = Trim(item.substr(0, e));
        const std::string value = e == std::string::npos ? "" : Trim(item.substr(e + 1));
        if (Same(name, "EXPIRES")) c.expires = value;
        else if (Same(name, "DOMAIN")) c.domain = value;
        else if (Same(name, "PATH")) c.path = value;
        else if (Same(name, "SECURE")) c.secure = true;
    }
    // A cookie goes back in a request header: control characters must not ride along.
    for (const std::string* t : {&c.name, &c.value, &c.domain, &c.path}) {
        for (char ch : *t)
            if (static_cast<unsigned char>(ch) < 32 || ch == 127) return;
    }
    // A cookie without a name is dropped.
    if (c.name.empty()) return;
    for (HttpCookie& k : cookies_) {
        if (Same(k.name, c.name.c_str()) && Same(k.domain, c.domain.c_str()) && Same(k.path, c.path.c_str())) {
            k.expires = c.expires;
            k.value = c.value;
            k.secure = c.secure;
            return;
        }
    }
    if (cookies_.size() < 300) cookies_.push_back(std::move(c));
}

}  // namespace acctlink
