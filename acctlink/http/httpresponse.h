#pragma once
// The response side of the HTTP client: fed the bytes as they arrive, it reads the status line
// (skipping interim answers), the headers with their continuations, and a body framed by its
// length, by chunks or by the close, decoding gzip and deflate through zlib, and keeps the
// cookies. Every size is checked and every failure is kept, so a cut or corrupt body never
// passes for a good one.
#include <cstdint>
#include <string>
#include <vector>

struct z_stream_s;

namespace acctlink {

namespace HttpResult {
constexpr int GzipHeader = 102;
constexpr int Busy = 143;
constexpr int Protocol = 151;
constexpr int NoServer = 152;
constexpr int BadScheme = 153;
constexpr int BadText = 155;
constexpr int Interrupted = 301;
}  // namespace HttpResult

struct HttpCookie {
    std::string domain, expires, name, path;
    bool secure = false;
    std::string value;
};

class CHttpResponse {
public:
    // The most a body may grow to when no smaller cap is set.
    static constexpr int64_t kBodyCap = int64_t(512) << 20;
    // Compressed content may unpack to this many bytes, then to kInflateRatio times what came.
    static constexpr uint64_t kInflateFloor = uint64_t(1) << 20;
    static constexpr uint64_t kInflateRatio = 100;
    static constexpr size_t kMaxLine = 65536;
    static constexpr size_t kMaxHeaders = 1 << 20;

    CHttpResponse();
    ~CHttpResponse();
    CHttpResponse(const CHttpResponse&) = delete;
    CHttpResponse& operator=(const CHttpResponse&) = delete;

    // Starts a new response; the cookies stay. maxData 0 keeps every byte (up to kBodyCap).
    void Reset(bool allowCompression, int64_t maxData);
    void ResetDecoder();
    // The next received bytes; 0 or the first failure, which stays.
    int Feed(const char* data, size_t length);
    // The connection closed: a body delimited by the close is complete; one cut short fails.
    int Closed();

    bool Complete() const { return complete_; }
    bool HasStatus() const { return statusCode_ != 0; }
    int StatusCode() const { return statusCode_; }
    const std::string& StatusLine() const { return statusLine_; }
    const std::string& Version() const { return version_; }
    const std::string& Description() const { return description_; }
    // Each header line as received (continuations joined), CR LF after each.
    const std::string& Headers() const { return headers_; }
    int64_t ContentLength() const { return contentLength_; }
    bool IsChunked() const { return chunked_; }
    int64_t BytesReceived() const { return received_; }
    int Coding() const { return coding_; }
    std::string& TransferredData() { return data_; }
    const std::string& TransferredData() const { return data_; }
    int Error() const { return error_; }
    const std::string& ErrorText() const { return errorText_; }
    std::vector<HttpCookie>& Cookies() { return cookies_; }
    const std::vector<HttpCookie>& Cookies() const { return cookies_; }

private:
    enum State { StatusLine0, Interim, HeaderLines, Body, ChunkSize, ChunkData, Trailers, ChunkEnd, Done };
    int Fail(int code, const char* text);
    bool TakeLine(const char*& p, const char* end, std::string& line);
    void StatusLineIn(const std::string& line);
    int HeaderLine(const std::string& line);
    void HeaderValue(const std::string& name, const std::string& value);
    void EndOfHeaders();
    int BodyData(const char* data, size_t length);
    int Decode(const char* data, size_t length);
    int GzipHeader();
    void Append(const char* data, size_t length);
    void SetCookie(const std::string& value);
    void Finish();

    State state_ = StatusLine0;
    bool allowCompression_ = true;
    int64_t maxData_ = 0;
    std::string line_;
    std::string statusLine_, version_, description_;
    int statusCode_ = 0;
    std::string headers_;
    std::string lastName_;
    int64_t contentLength_ = -1;
    bool chunked_ = false;
    int64_t chunkLeft_ = 0;
    int64_t received_ = 0;
    bool complete_ = false;
    int coding_ = 0;  // 0 none, 1 gzip, 2 deflate
    z_stream_s* z_ = nullptr;
    bool zReady_ = false;
    bool streamEnded_ = false;
    bool gzipHeaderDone_ = false;
    bool deflateChecked_ = false;
    std::string gzipHeader_;
    std::string out_;
    std::string data_;
    int error_ = 0;
    std::string errorText_;
    std::vector<HttpCookie> cookies_;
};

}  // namespace acctlink
