/*
 * Loads each of the four control libraries with dlopen, calls their exported registration and
 * class-object entry points, and checks the registry file and the objects that result. kLibraries
 * pairs each built library path with its ControlIdentity, and each test walks that table in order,
 * resolving exports with Entry. The first test registers twice and then unregisters. The second
 * creates controls by program id while a StandIn supplies their connection and search engine. The
 * third runs the command-line host as a separate process against a scripted answer file.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "acctlink/controls/customer.h"
#include "acctlink/controls/employee.h"
#include "acctlink/controls/objsearch.h"
#include "acctlink/controls/tests/standin.h"
#include "acctlink/controls/vendor.h"
#include "platform/com/registry.h"
#include "platform/testsupport/builtfiles.h"

using namespace acctlink::controls;
using namespace controls_test;

namespace {

// One row per control library: where the built library lives, and the identity whose class id,
// program ids and library id the tests compare with the registry after registering it.
struct Library {
    std::string path;
    const ControlIdentity& identity;
    const char* className;
};

const Library kLibraries[] = {
    {testsupport::built(STAFFGATE_PATH), kEmployeeIdentity, "acctlink::controls::Employee"},
    {testsupport::built(CLIENTGATE_PATH), kCustomerIdentity, "acctlink::controls::Customer"},
    {testsupport::built(SUPPLIERGATE_PATH), kVendorIdentity, "acctlink::controls::Vendor"},
    {testsupport::built(SEEKGATE_PATH), kObjSearchIdentity, "acctlink::controls::ObjSearch"},
};

template <typename Fn>
Fn Entry(const std::string& path, const char* name) {
    // RTLD_NOW makes unresolved symbols fail at load time, and RTLD_LOCAL keeps the library's
    // symbols out of later loads. The handle is never closed, so the functions returned here stay
    // valid for the rest of the test.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed open records a test failure with the loader's message but still returns null,
    // leaving the caller's ASSERT to stop the test; a missing symbol also comes back as null.
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

// How many program ids of the registry name the class id.
int ProgIdsNaming(const QUuid& clsid) {
    // Reads the INI file directly and counts each child group under ProgID whose CLSID value
    // parses to clsid. A group whose CLSID is missing or unparsable yields a null QUuid, so it is
    // counted only when clsid itself is null.
    QSettings file(ClassRegistry::filePath(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("ProgID"));
    int n = 0;
    for (const QString& p : file.childGroups())
        if (QUuid::fromString(file.value(p + QStringLiteral("/CLSID")).toString()) == clsid) ++n;
    return n;
}

// Exactly three program ids must name the class after two registrations, so a repeated
// registration has to overwrite entries rather than add new ones. Unregistering must then remove
// the class id and all three names.
TEST(Registration, TwiceGivesOneEntryAndUnregisteringRemovesProgramIdsAndClassId) {
    for (const Library& lib : kLibraries) {
        auto reg = Entry<DllRegisterServerFn>(lib.path, "DllRegisterServer");
        auto unreg = Entry<DllUnregisterServerFn>(lib.path, "DllUnregisterServer");
        ASSERT_TRUE(reg && unreg);
        // The second call is the point of the test: it must succeed and leave every count below
        // unchanged.
        ASSERT_EQ(reg(), hr::Ok);
        ASSERT_EQ(reg(), hr::Ok);
        const ControlIdentity& id = lib.identity;
        EXPECT_EQ(ProgIdsNaming(id.clsid), 3) << lib.path;
        // All three names must resolve forward to the class id, while the reverse lookup from the
        // class id gives only the versioned program id.
        for (const QString& p : {id.ProgId(), id.VersionIndependentProgId(), id.SuiteProgId()})
            EXPECT_EQ(ClassRegistry::classIdOf(p), id.clsid) << p.toStdString();
        EXPECT_EQ(ClassRegistry::progIdOf(id.clsid), id.ProgId());
        EXPECT_TRUE(ClassRegistry::typeLibraryRegistered(id.libraryId, QStringLiteral("1.0")));
        QSettings file(ClassRegistry::filePath(), QSettings::IniFormat);
        // Class keys are stored in braced upper-case form, so the lookup key must use the same
        // spelling; a lower-case or unbraced id would find nothing.
        const QString key =
            QStringLiteral("CLSID/") + id.clsid.toString(QUuid::WithBraces).toUpper();
        EXPECT_EQ(file.value(key + QStringLiteral("/MiscStatus")).toString(),
                  QStringLiteral("132497"));
        // Only the trailing resource number is checked; the text before it is not fixed by this
        // test.
        EXPECT_TRUE(file.value(key + QStringLiteral("/ToolboxBitmap32"))
                        .toString()
                        .endsWith(QLatin1String(", 101")));
        EXPECT_EQ(file.value(key + QStringLiteral("/ThreadingModel")).toString(),
                  QStringLiteral("Apartment"));

        ASSERT_EQ(unreg(), hr::Ok);
        EXPECT_FALSE(ClassRegistry::isRegistered(id.clsid));
        EXPECT_EQ(ProgIdsNaming(id.clsid), 0);
        // The suite name is also checked on its own, because the count alone would miss a ProgID
        // group left pointing at a different class id.
        EXPECT_TRUE(ClassRegistry::classIdOf(id.SuiteProgId()).isNull());
    }
}

// Each control is created twice, by its version-independent program id and by its suite program id
// in lower case, so lookup must ignore case. DllCanUnloadNow must report False while an object
// lives and Ok once it is gone, and a server lock must hold the library the same way.
TEST(Registration, EachControlIsCreatedByProgramIdAndKeepsItsLibraryWhileAliveOrLocked) {
    // Must outlive every control made in the loop, since it installs the factories the controls
    // take their connection and search engine from.
    StandIn standIn;
    for (const Library& lib : kLibraries) {
        auto reg = Entry<DllRegisterServerFn>(lib.path, "DllRegisterServer");
        auto canUnload = Entry<DllCanUnloadNowFn>(lib.path, "DllCanUnloadNow");
        auto classObject = Entry<DllGetClassObjectFn>(lib.path, "DllGetClassObject");
        ASSERT_TRUE(reg && canUnload && classObject);
        ASSERT_EQ(reg(), hr::Ok);
        for (const QString& name :
             {lib.identity.VersionIndependentProgId(), lib.identity.SuiteProgId().toLower()}) {
            DispatchObject* raw = nullptr;
            ASSERT_EQ(createObject(name, nullptr, &raw), hr::Ok) << name.toStdString();
            // Owning the raw pointer lets the control be destroyed at a known point, just before
            // the second DllCanUnloadNow check.
            std::unique_ptr<DispatchObject> control(raw);
            EXPECT_NE(dynamic_cast<CQBControl*>(raw), nullptr);
            EXPECT_EQ(canUnload(), hr::False);
            // Driven by dispatch id: Reset is 513 on records and 506 on the search control.
            const DispId reset = lib.identity.methodBase == 46100 ? 506 : 513;
            EXPECT_EQ(Call(*control, reset).hr, hr::Ok);
            control.reset();
            EXPECT_EQ(canUnload(), hr::Ok);
        }
        ClassFactory* factory = nullptr;
        // A freshly generated class id is never one the library serves, so it must answer
        // ClassNotAvailable without touching factory's use below.
        EXPECT_EQ(classObject(QUuid::createUuid(), &factory), hr::ClassNotAvailable);
        ASSERT_EQ(classObject(lib.identity.clsid, &factory), hr::Ok);
        // The lock alone must keep DllCanUnloadNow at False with no live object, and releasing it
        // must bring the answer back to Ok.
        factory->lockServer(true);
        EXPECT_EQ(canUnload(), hr::False);
        factory->lockServer(false);
        EXPECT_EQ(canUnload(), hr::Ok);
    }
}

// Writes a scripted VendorAddRs answer to a temporary file, then runs the host to register the
// vendor library, create the control by program id, put two properties, call Add and read two
// values back.
TEST(CommandLineHost, CreatesAControlByProgramIdAndDrivesItAgainstTheStandIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile answer(dir.filePath(QStringLiteral("add.xml")));
    ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
    answer.write(qbstandin::Answer("VendorAddRs", 0,
                                   "<VendorRet><ListID>80000020-1</ListID>"
                                   "<Name>Sterile Supplies</Name></VendorRet>")
                     .c_str());
    answer.close();
    QProcess host;
    // The expected output shows how the steps after the program id are read: name=value puts a
    // property, !Add calls the method and ?name prints a value. The second CreditLimit put uses a
    // negative amount that must be refused.
    host.start(QString::fromStdString(testsupport::built(QBCONTROL_HOST_PATH)),
               {QStringLiteral("--register"),
                QString::fromStdString(testsupport::built(SUPPLIERGATE_PATH)),
                QStringLiteral("--answer"), answer.fileName(), QStringLiteral("Ledra5.Vendor"),
                QStringLiteral("VendorName=Sterile Supplies"), QStringLiteral("CreditLimit=12.5"),
                QStringLiteral("CreditLimit=-5"), QStringLiteral("!Add"), QStringLiteral("?RefId"),
                QStringLiteral("?CreditLimit")});
    // The one-minute timeout makes a hung host fail the test instead of blocking it.
    ASSERT_TRUE(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    EXPECT_EQ(host.exitCode(), 2) << out.toStdString();  // the refused amount
    EXPECT_TRUE(out.contains(QLatin1String("CreditLimit=-5: error 0x800a4e8b"))) << out.toStdString();
    // The RefId from the scripted answer must still appear, so the host keeps running steps after
    // the refused put.
    EXPECT_TRUE(out.contains(QLatin1String("RefId: 80000020-1"))) << out.toStdString();
    // The scripted record's Name element must appear in the output text as well.
    EXPECT_TRUE(out.contains(QLatin1String("<Name>Sterile Supplies</Name>"))) << out.toStdString();
}

}  // namespace
