/*
 * Checks the rules shared by the four controls rather than any one request. It covers how result
 * codes become handles with error info attached, runtime-only properties in design mode, index and
 * range checks, which interfaces offer error info, event answers chained through several sinks,
 * and property-bag saving with secrets emptied. It also covers text conversion by code page. Most
 * tests bind a StandIn and work only through Get, Put, Call and Invoke on dispatch ids, comparing
 * the returned handle, description and help context.
 */
#include <gtest/gtest.h>

#include "acctlink/controls/comboundary.h"
#include "acctlink/controls/customer.h"
#include "acctlink/controls/employee.h"
#include "acctlink/controls/objsearch.h"
#include "acctlink/controls/tests/standin.h"
#include "acctlink/controls/vendor.h"
#include "platform/com/propertybag.h"

using namespace acctlink::controls;
using namespace controls_test;

namespace {

// Most codes map to the code plus 20001 under 0x800A0000. For example, 101 gives 20102 (0x4E86)
// and -1 gives 20000 (0x4E20). The rows for 10001 and 200 fix handles that do not follow that sum,
// and 0 maps to 0.
TEST(ResultCodes, BecomeHandlesOfTheirNumberAndCarryTheHelpContextOfTheCall) {
    const struct {
        int code;
        std::uint32_t handle;
    } table[] = {{101, 0x800A4E86u}, {10000, 0x800A7531u}, {10001, 0x800A61AAu},
                 {-1, 0x800A4E20u},  {200, 0x800A0007u},   {0, 0u}};
    for (const auto& c : table)
        EXPECT_EQ(static_cast<std::uint32_t>(HResultOfCode(c.code)), c.handle) << c.code;

    // Through the dispatch interface: an unknown setting of Config, a length cut, a bad date.
    StandIn standIn;
    Employee employee;
    // An unknown setting passed to 505 becomes code -1. It carries a description, help context,
    // help file and the control's source name.
    Outcome config = Call(employee, 505, {Variant(QStringLiteral("NoSuchSetting"))});
    EXPECT_EQ(static_cast<std::uint32_t>(config.hr), 0x800A4E20u);
    EXPECT_EQ(config.info.description, QStringLiteral("Unknown config setting."));
    EXPECT_EQ(config.info.helpContext, 43704u);
    EXPECT_EQ(config.info.helpFile, QStringLiteral("ledra.chm"));
    EXPECT_EQ(config.info.source, QStringLiteral("Ledra.Employee.1"));

    Outcome date = Put(employee, 13, Variant(QStringLiteral("someday")));
    // Text that cannot be read as a date is refused as code 103.
    EXPECT_EQ(static_cast<std::uint32_t>(date.hr), 0x800A4E88u);  // 103
    EXPECT_EQ(date.info.helpContext, 23713u);

    Vendor vendor;
    // Fifty characters put into the vendor name are stored cut to 41. The put is still reported as
    // code 101.
    Outcome name = Put(vendor, 24, Variant(QString(50, u'x')));
    EXPECT_EQ(static_cast<std::uint32_t>(name.hr), 0x800A4E86u);  // 101, cut to 41
    EXPECT_EQ(name.info.helpContext, 24024u);
    EXPECT_EQ(Text(vendor, 24).size(), 41);
}

TEST(DesignMode, RefusesRuntimeOnlyReadsButAllowsTheirWrites) {
    StandIn standIn;
    // Controls made with the design-mode container refuse reads of runtime-only properties. The
    // controls made further down with the running container, or with none, do not.
    Container designer(true), running(false);
    Employee e(&designer);
    Customer c(&designer);
    Vendor v(&designer);
    ObjSearch s(&designer);
    const struct {
        DispatchObject* control;
        DispId id;
        std::uint32_t helpContext;
        bool indexed;
    } refused[] = {
        {&e, 23, 23723, false}, {&e, 21, 23721, false}, {&e, 24, 23724, false},
        {&e, 4, 23704, false},  {&e, 5, 23705, true},   {&e, 8, 23708, true},
        {&e, 42, 33700, false}, {&c, 26, 23626, false}, {&c, 28, 23628, false},
        {&c, 29, 23629, false}, {&c, 40, 33600, false}, {&v, 17, 24017, false},
        {&v, 19, 24019, false}, {&v, 20, 24020, false}, {&s, 6, 26106, false},
        {&s, 9, 26109, false},  {&s, 10, 26110, true},  {&s, 40, 36100, false},
    };
    for (const auto& r : refused) {
        // Indexed properties get index 0 as their argument.
        Outcome o = Get(*r.control, r.id, r.indexed ? Args{Variant(0)} : Args{});
        // Every refusal uses the same handle and text. Only the help context differs from property
        // to property.
        EXPECT_EQ(static_cast<std::uint32_t>(o.hr), 0x800A018Au) << r.id;
        EXPECT_EQ(o.info.description,
                  QStringLiteral("Property is runtime only (no supported in design time)."));
        EXPECT_EQ(o.info.helpContext, r.helpContext) << r.id;
    }
    // Writes to runtime-only properties are accepted while designing.
    EXPECT_EQ(Put(e, 23, Variant(QStringLiteral("5.0"))).hr, hr::Ok);
    EXPECT_EQ(Put(s, 6, Variant(QStringLiteral("5.0"))).hr, hr::Ok);
    EXPECT_EQ(Get(s, 8).hr, hr::Ok);  // RemainingResults may be read while designing

    Employee atRunTime(&running);
    EXPECT_EQ(Text(atRunTime, 23), QStringLiteral("3.0"));
    Employee noContainer;
    // Without a container, property 4 reads as 0 instead of being refused.
    EXPECT_EQ(Get(noContainer, 4).value.toInt32(), 0);
}

TEST(PropertyRules, IndexesRangesAndReadOnlyPropertiesAreRefusedWithTheirTexts) {
    StandIn standIn;
    Employee e;
    ASSERT_EQ(Put(e, 4, Variant(std::int16_t(2))).hr, hr::Ok);
    Outcome read = Get(e, 5, {Variant(2)});
    EXPECT_EQ(static_cast<std::uint32_t>(read.hr), 0x800A017Du);
    EXPECT_EQ(read.info.helpContext, 23705u);
    Outcome write = Invoke(e, 5, InvokeKind::Put, {Variant(2), Variant(QStringLiteral("10"))});
    EXPECT_EQ(static_cast<std::uint32_t>(write.hr), 0x800A4F4Fu);
    EXPECT_EQ(write.info.description, QStringLiteral("Array index 2 out of bounds(0 - 1)"));

    // A rate and a percentage of one line exclude each other.
    ASSERT_EQ(Invoke(e, 6, InvokeKind::Put, {Variant(1), Variant(QStringLiteral("5"))}).hr, hr::Ok);
    ASSERT_EQ(Invoke(e, 5, InvokeKind::Put, {Variant(1), Variant(QStringLiteral("20"))}).hr,
              hr::Ok);
    EXPECT_EQ(Get(e, 6, {Variant(1)}).value.toString(), QString());
    EXPECT_FALSE(Get(e, 5, {Variant(1)}).value.toString().isEmpty());
    ASSERT_EQ(Invoke(e, 7, InvokeKind::Put, {Variant(0), Variant(QStringLiteral("W-1"))}).hr,
              hr::Ok);
    EXPECT_EQ(Get(e, 7, {Variant(0)}).value.toString(), QStringLiteral("W-1"));
    EXPECT_EQ(Get(e, 8, {Variant(0)}).value.toString(), QString());

    ObjSearch s;
    const struct {
        DispatchObject* control;
        DispId id;
        Variant value;
        std::uint32_t handle, helpContext;
    } refused[] = {
        {&e, 11, Variant(5), 0x800A017C, 23711},
        {&e, 12, Variant(-1), 0x800A017C, 23712},
        {&e, 24, Variant(QStringLiteral("x")), 0x800A017F, 23724},
        {&e, 42, Variant(QStringLiteral("x")), 0x800A017F, 33700},
        {&s, 7, Variant(256), 0x800A017C, 26107},
        {&s, 7, Variant(-1), 0x800A017C, 26107},
        {&s, 16, Variant(17), 0x800A017C, 26116},
        {&s, 20, Variant(13), 0x800A017C, 26120},
        {&s, 9, Variant(std::int16_t(1)), 0x800A017F, 26109},
    };
    ASSERT_EQ(Put(e, 11, Variant(2)).hr, hr::Ok);
    ASSERT_EQ(Put(s, 7, Variant(12)).hr, hr::Ok);
    // 0x800A017C marks values out of range and 0x800A017F marks properties that cannot be written.
    // Each has the help context of its property.
    for (const auto& r : refused) {
        Outcome o = Put(*r.control, r.id, r.value);
        EXPECT_EQ(static_cast<std::uint32_t>(o.hr), r.handle) << r.id;
        EXPECT_EQ(o.info.helpContext, r.helpContext) << r.id;
    }
    EXPECT_EQ(Get(e, 11).value.toInt32(), 2);  // a refused value changes nothing
    EXPECT_EQ(Get(s, 7).value.toInt32(), 12);
    // Property 7 accepts 255 but refuses 256 and -1.
    EXPECT_EQ(Put(s, 7, Variant(255)).hr, hr::Ok);

    // Setting one entity criterion empties the other.
    ASSERT_EQ(Put(s, 18, Variant(QStringLiteral("80000001"))).hr, hr::Ok);
    ASSERT_EQ(Put(s, 19, Variant(QStringLiteral("Ann"))).hr, hr::Ok);
    EXPECT_EQ(Text(s, 18), QString());
    // Dates follow the date rule; modified dates also take a full date and time.
    EXPECT_EQ(Put(s, 38, Variant(QStringLiteral("3/4/2024"))).hr, hr::Ok);
    // "3/4/2024" is read month first and stored as 2024-03-04.
    EXPECT_EQ(Text(s, 38), QStringLiteral("2024-03-04"));
    EXPECT_EQ(Put(s, 22, Variant(QStringLiteral("2024-03-04T10:11:12"))).hr, hr::Ok);
    EXPECT_EQ(static_cast<std::uint32_t>(Put(s, 37, Variant(QStringLiteral("soon"))).hr),
              0x800A4E88u);
}

TEST(ErrorInfo, IsOfferedForTheControlsOwnInterfaceOnly) {
    StandIn standIn;
    Employee e;
    Vendor v;
    // Error info is offered only for a control's own interface id. Another control's id, or the
    // null id, gives False.
    EXPECT_EQ(e.interfaceSupportsErrorInfo(kEmployeeIdentity.interfaceId), hr::Ok);
    EXPECT_EQ(e.interfaceSupportsErrorInfo(kVendorIdentity.interfaceId), hr::False);
    EXPECT_EQ(v.interfaceSupportsErrorInfo(kVendorIdentity.interfaceId), hr::Ok);
    EXPECT_EQ(e.interfaceSupportsErrorInfo(QUuid()), hr::False);
}

// Raises the server-certificate event the way the transport does, from inside the control.
class CertificateCheck : public Employee {
public:
    // accept starts at the given verdict and is passed by address, so each sink can change it. The
    // final value is returned.
    int Check(int verdict) {
        int accept = verdict;
        // Record() comes from the control. The four bytes are the certificate that property 42
        // shows only while the event runs.
        acctlink::FireSSLServerAuthentication(Record(), "QUJD", 4, "CN=qb", "CN=ca", "ok", &accept);
        return accept;
    }
};

TEST(Events, ChainTheAcceptAnswerThroughTwoSinksAndShowTheCertificateDuringTheEvent) {
    StandIn standIn;
    CertificateCheck control;
    std::vector<QString> seen;
    QByteArray certificate;
    FunctionSink first([&](DispId id, Args& a) {
        // The event id is 2. Argument 1 is the server subject and argument 4 is the accept answer
        // as each sink receives it.
        ASSERT_EQ(id, 2);
        seen.push_back(QStringLiteral("first %1 %2").arg(a[1].toString()).arg(a[4].toBool()));
        certificate = getProperty(control, 42).toBytes();
        // The first sink refuses by setting the answer to false.
        a[4] = Variant(false);
    });
    FunctionSink second([&](DispId, Args& a) {
        seen.push_back(QStringLiteral("second %1").arg(a[4].toBool()));
        // The second sink flips whatever answer it receives.
        a[4] = Variant(!a[4].toBool());
    });
    // Without sinks the component's own verdict stands.
    EXPECT_EQ(control.Check(1), 1);
    EXPECT_EQ(control.Check(0), 0);
    control.events()->advise(&first);
    control.events()->advise(&second);
    // The answer starts at 1, the first sink sets it to false and the second turns it back to
    // true, so 1 is returned.
    EXPECT_EQ(control.Check(1), 1);  // first refuses, second turns it round
    EXPECT_EQ(seen,
              (std::vector<QString>{QStringLiteral("first CN=qb 1"), QStringLiteral("second 0")}));
    EXPECT_EQ(certificate, QByteArray("QUJD"));
    // Outside the event, property 42 is empty. A zero-length conversion also gives an empty value.
    EXPECT_TRUE(getProperty(control, 42).isEmpty());  // outside the event
    EXPECT_TRUE(BytesToVariant("x", 0).isEmpty());
}

TEST(SavedProperties, RoundTripInOrderWithSecretsLeftEmpty) {
    StandIn standIn;
    Customer saved;
    const QString connection = QStringLiteral(
        "url=\"https://qb.example/rc\" user='clinic' password=\"s3cret\" "
        "qboesessionticket=\"T-1\" applicationname=\"Front desk\"");
    putProperty(saved, 25, Variant(connection));
    putProperty(saved, 15, Variant(QStringLiteral("Harbour Dental")));
    putProperty(saved, 12, Variant(QStringLiteral("4111111111111111")));
    putProperty(saved, 9, Variant(std::int16_t(7)));
    putProperty(saved, 14, Variant(QStringLiteral("250")));
    putProperty(saved, 20, Variant(false));
    EXPECT_TRUE(saved.IsDirty());
    PropertyBag bag;
    ASSERT_EQ(saved.Save(bag), hr::Ok);
    // Saving clears the dirty flag. The bag's keys match PersistedProperties in order: 35 for
    // Customer.
    EXPECT_FALSE(saved.IsDirty());
    EXPECT_EQ(bag.keys(), saved.PersistedProperties());
    EXPECT_EQ(bag.keys().size(), 35);
    // The key is present but empty, since the default of 1 would otherwise be read back.
    EXPECT_EQ(bag.read(QStringLiteral("CreditCardNumber"), Variant(1)).toString(), QString());
    // The password and session ticket are dropped from the saved connection string. The URL, user
    // and application name are kept.
    EXPECT_EQ(bag.read(QStringLiteral("QBConnectionString"), {}).toString(),
              QStringLiteral("url=\"https://qb.example/rc\" user='clinic' "
                             "applicationname=\"Front desk\""));

    Customer loaded;
    ASSERT_EQ(loaded.Load(bag), hr::Ok);
    for (DispId id : {15, 9, 14, 20, 25})
        EXPECT_EQ(Get(loaded, id).value.toString(), Get(saved, id).value.toString()) << id;
    // The card number was saved empty, so it loads empty.
    EXPECT_EQ(Text(loaded, 12), QString());

    // A form saved before secrets were left out still loads them.
    PropertyBag old;
    old.set(QStringLiteral("CreditCardNumber"), Variant(QStringLiteral("4111111111111111")));
    old.set(QStringLiteral("QBConnectionString"), Variant(connection));
    Customer fromOld;
    // Values in an older bag, including secrets, load as stored.
    ASSERT_EQ(fromOld.Load(old), hr::Ok);
    EXPECT_EQ(Text(fromOld, 12), QStringLiteral("4111111111111111"));
    EXPECT_EQ(Text(fromOld, 25), connection);

    // Each control's set, in its fixed order, with its one secret emptied.
    Employee e;
    putProperty(e, 33, Variant(QStringLiteral("123-45-6789")));
    Vendor v;
    putProperty(v, 21, Variant(QStringLiteral("12-3456789")));
    ObjSearch s;
    // Employee saves 33 keys with SSN emptied, Vendor 22 with TaxIdentity emptied, and ObjSearch
    // 33 with no secret.
    for (auto [control, count, secret] : {std::tuple<CQBControl*, int, const char*>{&e, 33, "SSN"},
                                          {&v, 22, "TaxIdentity"},
                                          {&s, 33, nullptr}}) {
        PropertyBag b;
        ASSERT_EQ(control->Save(b), hr::Ok);
        EXPECT_EQ(b.keys().size(), count);
        EXPECT_EQ(b.keys(), control->PersistedProperties());
        if (secret) {
            EXPECT_EQ(b.read(QString::fromLatin1(secret), Variant(1)).toString(), QString());
        }
    }
}

TEST(SavedProperties, ConnectionStringsLoseOnlyTheirSecrets) {
    const struct {
        const char* in;
        const char* out;
    } table[] = {
        {"C:\\Books\\clinic.qbw", "C:\\Books\\clinic.qbw"},
        {"companyfile=\"a.qbw\" PASSWORD=\"x\"", "companyfile=\"a.qbw\""},
        {"proxyserver='p' proxypassword='x' proxyauthorization=\"Basic y\"", "proxyserver='p'"},
        {"qboeconnectionticket=\"c\" qboefinalsessionticket=\"f\" QBConnectionTicket=\"q\"", ""},
        {"firewalluser=\"u\" firewallpassword=\"p\" timeout=\"30\"",
         "firewalluser=\"u\" timeout=\"30\""},
        {"user=\"a\" password=\"unclosed", ""},
        {"user=noquotes", ""},
    };
    // Key names match without regard to case, as PASSWORD and QBConnectionTicket show. Text with
    // no key=value pairs is kept as it is. An unclosed quote or an unquoted value gives an empty
    // string.
    for (const auto& c : table) EXPECT_EQ(WithoutSecrets(c.in), c.out) << c.in;
}

}  // namespace

namespace {

TEST(Conversions, FollowTheCodePageOfTheRecordAtTheMomentOfTheCall) {
    StandIn standIn;
    Employee e;
    const struct {
        const char* codePage;
        QString put, read;
    } table[] = {
        {"CodePage=0", QStringLiteral("€ & <é>"), QStringLiteral("€ & <é>")},
        {"CodePage=65001", QStringLiteral("€ & <é> ł"), QStringLiteral("€ & <é> ł")},
        {"CodePage=1252", QStringLiteral("ł"), QStringLiteral("?")},        // not in the code page
        {"CodePage=1252", QString::fromUtf16(u"a\0b", 3), QStringLiteral("a")},  // up to the NUL
    };
    for (const auto& c : table) {
        // The CodePage setting given to 505 applies to the next put. Code pages 0 and 65001 keep
        // all characters. Under 1252, ł becomes "?" and text stops at the NUL, so "a\0b" reads
        // back as "a".
        ASSERT_EQ(Call(e, 505, {Variant(QString::fromLatin1(c.codePage))}).hr, hr::Ok);
        ASSERT_EQ(Put(e, 15, Variant(c.put)).hr, hr::Ok) << c.codePage;
        EXPECT_EQ(Text(e, 15), c.read) << c.codePage;
    }
}

}  // namespace
