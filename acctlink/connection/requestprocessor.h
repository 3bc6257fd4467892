// The accounting program's request processor on the same machine, and the two wrappers the
// local road calls it through. The wrappers keep the last result and error text of every call
// the way the road reads them; what lies behind them is a server object made by a factory.
// No such server exists on Linux: the production factory makes none, and the wrappers then
// report the processor as not registered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace acctlink {

// What the request processor itself offers; every call answers an HRESULT (0 success).
class IRequestProcessor {
public:
    virtual ~IRequestProcessor() = default;
    virtual int32_t OpenConnection(const std::string& appId, const std::string& appName) = 0;
    // fileMode: 0 single user, 1 multiple users, 2 whichever the program has open.
    virtual int32_t BeginSession(const std::string& companyFile, int fileMode,
                                 std::string& ticket) = 0;
    virtual int32_t ProcessRequest(const std::string& ticket, const std::string& request,
                                   std::string& response) = 0;
    virtual int32_t EndSession(const std::string& ticket) = 0;
    virtual int32_t CloseConnection() = 0;
    virtual int32_t GetCurrentCompanyFileName(const std::string& ticket, std::string& path) = 0;
    virtual int32_t MajorVersion(int16_t& major) = 0;
    virtual int32_t MinorVersion(int16_t& minor) = 0;
    // Only the second generation's newer interface has authorisation preferences.
    virtual bool HasAuthPreferences() const { return false; }
    virtual int32_t PutAuthFlags(int /*flags*/) { return 0; }
};

// Makes the processor of a generation (1 or 2); nullptr with the creation's HRESULT when there
// is none.
class IRequestProcessorFactory {
public:
    virtual ~IRequestProcessorFactory() = default;
    virtual std::unique_ptr<IRequestProcessor> Create(int generation, int32_t& hresult) = 0;
};

// "Class not registered": what creating the processor gives where the program is not installed.
inline constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);

// The factory of a real installation: it makes what the factory bound below makes, and
// nothing while none is bound (the program is not installed on Linux).
IRequestProcessorFactory& ProductionRequestProcessorFactory();
// Binds the processor the local road reaches; nullptr unbinds. The factory must outlive its use.
void BindRequestProcessorFactory(IRequestProcessorFactory* factory);

// The wrapper the local road talks to; the two generations differ only in OpenConnection and
// the authorisation flags.
class CQBRequestProcessor {
public:
    explicit CQBRequestProcessor(IRequestProcessorFactory* factory, int generation = 1)
        : m_factory(factory), m_generation(generation) {}
    virtual ~CQBRequestProcessor() = default;

    virtual void OpenConnection(const char* appId, const char* appName);
    const char* BeginSession(const char* companyFile, int mode);
    const char* ProcessRequest(const char* ticket, const char* request);
    void EndSession(const char* ticket);
    void CloseConnection();
    const char* GetCurrentCompanyFileName(const char* ticket);
    int16_t MajorVersion();
    int16_t MinorVersion();
    virtual void SetAuthFlags(int /*flags*/) {}
    virtual int GetAuthFlags() const { return 0; }

    int Generation() const { return m_generation; }
    int32_t Result() const { return m_result; }
    const std::string& ErrorText() const { return m_errorText; }
    void ClearResult() { m_result = 0, m_errorText.clear(); }
    void SetFactory(IRequestProcessorFactory* factory) { m_factory = factory; }

protected:
    void Begin() { ClearResult(); }
    bool Fail(int32_t hresult, const char* format);
    bool Create();

    IRequestProcessorFactory* m_factory;
    int m_generation;
    std::unique_ptr<IRequestProcessor> m_server;
    int32_t m_result = 0;
    std::string m_errorText;
    std::string m_companyFile, m_ticket, m_response;
};

class CQBRequestProcessor2 : public CQBRequestProcessor {
public:
    explicit CQBRequestProcessor2(IRequestProcessorFactory* factory)
        : CQBRequestProcessor(factory, 2) {}
    void OpenConnection(const char* appId, const char* appName) override;
    void SetAuthFlags(int flags) override { m_authFlags = flags; }
    int GetAuthFlags() const override { return m_authFlags; }

private:
    int m_authFlags = 0;
};

}  // namespace acctlink
