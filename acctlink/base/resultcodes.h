// The result codes every layer of the accounting link reports (0 is success), their fixed
// texts, and the reading of the request processor's failures. They live in the lowest layer
// because the transport, XML and record layers all return them.
#pragma once

#include <cstdint>
#include <string>

namespace acctlink {

class CConfigObject;

namespace Result {
constexpr int NoError = 0;
constexpr int UnknownSetting = -1;
constexpr int StringTooLong = 101;
constexpr int BadTaxIdentity = 102;
constexpr int InvalidDate = 103;
constexpr int InvalidEnum = 104;
constexpr int InvalidInteger = 105;
constexpr int InvalidAmount = 106;
constexpr int InvalidBoolean = 107;
constexpr int InvalidNumber = 108;
constexpr int Invalid1099Address = 109;
constexpr int BadStringFormat = 110;
constexpr int BadSpecialFieldSyntax = 112;
constexpr int CertificateFile = 181;
constexpr int OutOfMemory = 200;
constexpr int RequiredFieldUnspecified = 201;
constexpr int MalformedXml = 204;
constexpr int InvalidXPath = 207;
constexpr int AddressPartNotAllowed = 211;
constexpr int NegativeLineCount = 301;
constexpr int ArrayIndexOutOfBounds = 302;
constexpr int InvalidFieldIndex = 303;
constexpr int UnknownQueryField = 304;
constexpr int NotSpecialField = 401;
constexpr int ReadOnlyField = 402;
constexpr int WriteOnlyField = 403;
constexpr int UpdateNotSupported = 421;
constexpr int PositionOutOfRange = 432;
constexpr int InvalidImportData = 500;
constexpr int BalanceBounds = 501;
constexpr int CouldNotAccessQuickBooks = 601;
constexpr int CouldNotOpenFile = 602;
constexpr int UnsupportedQuickBooksVersion = 603;
constexpr int NotInstalledProperly = 604;
constexpr int IncorrectFileVersion = 605;
constexpr int CouldNotStartQuickBooks = 606;
constexpr int DifferentMode = 607;
constexpr int CannotAccessNow = 608;
constexpr int ApplicationNameRequired = 609;
constexpr int FileNameRequired = 610;
constexpr int AccessDenied = 611;
constexpr int QuickBooksBusy = 612;
constexpr int CompanyFileRequired = 613;
constexpr int AuthenticationFailed = 651;
constexpr int AccessNotAuthorized = 652;
constexpr int SessionAuthenticationRequired = 653;
constexpr int UnsupportedSignonVersion = 654;
constexpr int OnlineInternalError = 655;
constexpr int ConnectionFailedUnknown = 699;
constexpr int NoRecordOfMessage = 701;
constexpr int ObjectDoesNotExist = 702;
constexpr int Busy = 732;
constexpr int VersionNotSupported = 751;
constexpr int CustomFieldsNeedVersion3 = 752;
constexpr int UnsentFieldWarning = 801;
constexpr int QuickBooksInternalError = 820;
constexpr int SessionNotInitiated = 821;
constexpr int InvalidConnection = 822;
constexpr int NotEnoughMemory = 823;
constexpr int CannotLock = 824;
constexpr int UpdateRequired = 850;
constexpr int RequestProcessorFailure = 851;
constexpr int TicketMayNotBeSet = 871;
constexpr int TransportFailure = 881;
constexpr int XmlParseFailure = 901;
constexpr int InvalidEmployeeField = 902;
constexpr int SpecialUsageEnds = 903;
constexpr int SpecialUsageUndecided = 904;
constexpr int InternalError = 999;
constexpr int NoRequestProcessor = 5678;
// The one request-processor failure passed up as the HRESULT itself.
constexpr int InvalidQbxmlResponse = static_cast<int32_t>(0x80040421u);
}  // namespace Result

// The fixed text of a code; "Unknown." for a code without one.
const char* GetErrorText(int code);

// Records the last error of a component (its error text) and returns the code, or 200 when
// the text could not be stored.
int SetError(CConfigObject& component, int code, const char* text);
int SetErrorCode(CConfigObject& component, int code);
int SetErrorWithDetail(CConfigObject& component, int code, const char* message, const char* detail);

// An answer of the request processor or a transport that begins "Error:" carries a failure
// number from its eighth character on; records and returns its result code, else 0.
int CheckResponse(CConfigObject& component, const char* response);
// The result code and text of a request-processor HRESULT or a transport marker (-1 to -4).
int MapRequestProcessorError(CConfigObject& component, int code, const char* text);

// A system status code as it is quoted in error texts: "0x" and lower-case hex digits.
std::string HexCode(uint32_t value);

}  // namespace acctlink
