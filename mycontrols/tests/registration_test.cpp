/*
 * Tests the library's registration and class-object entry points. Registering writes each class
 * into the class registry file. Objects can then be created by program id or by braced class id,
 * and each is placed on the given window. DllCanUnloadNow answers False while an object or a
 * server lock is alive. Unregistering removes the classes and the type library, so creation then
 * fails. Tests that register also unregister before they end.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "mycontrols/datectrlm.h"
#include "mycontrols/integerctrlm.h"
#include "mycontrols/moneyctrlm.h"
#include "mycontrols/tesmoor.h"
#include "mycontrols/tests/host.h"
#include "platform/com/registry.h"

using namespace platform::com;
using namespace tesmoor;

namespace {

TEST(Registration, RegisterCreateByNameAndUnregisterRoundTrip) {
    ASSERT_EQ(DllRegisterServer(), hr::Ok);
    ASSERT_EQ(DllRegisterServer(), hr::Ok);  // twice is the same as once
    const QString library = ClassRegistry::libraryOf(kIntegerCtrlM.clsid);
    EXPECT_TRUE(library.endsWith(QLatin1String(".so"))) << library.toStdString();
    EXPECT_TRUE(QFile::exists(library));
    EXPECT_TRUE(ClassRegistry::typeLibraryRegistered(kLibraryId, QStringLiteral("8.0")));

    testhost::HostWindow window;
    // The lower-case program id shows that lookup ignores case, and the braced class id works in
    // place of a name.
    const struct {
        QString name;
        const char* className;
    } cases[] = {
        {QStringLiteral("TesmoorCtrls.IntegerCtrlM"), "tesmoor::IntegerCtrlM"},
        {QStringLiteral("tesmoorctrls.datectrlm"), "tesmoor::DateCtrlM"},
        {QStringLiteral("{56405B06-0351-4F7F-8251-E8FC60C15588}"), "tesmoor::MoneyCtrlM"},
    };
    for (const auto& c : cases) {
        DispatchObject* object = nullptr;
        ASSERT_EQ(createObject(c.name, &window, &object), hr::Ok) << c.name.toStdString();
        ASSERT_NE(object, nullptr);
        QObject* q = object->qobject();
        EXPECT_STREQ(q->metaObject()->className(), c.className);
        EXPECT_EQ(q->parent(), &window);  // sited on the window
        // While the object lives the library reports it cannot unload; after delete it can.
        EXPECT_EQ(DllCanUnloadNow(), hr::False);
        delete object;
        EXPECT_EQ(DllCanUnloadNow(), hr::Ok);
    }

    // A created integer box is the client's late-bound box: a newly placed control.
    DispatchObject* box = nullptr;
    ASSERT_EQ(createObject(QStringLiteral("TesmoorCtrls.IntegerCtrlM"), &window, &box), hr::Ok);
    putProperty(*box, 0x68030000, Variant(8080));
    EXPECT_EQ(getProperty(*box, 0x68030003).toString(), QStringLiteral("8080"));
    freeUnusedLibraries();  // an object is alive: the library stays
    EXPECT_EQ(loadedLibraryCount(), 1);
    delete box;

    // After unregistering, the name no longer resolves, and with no object left, freeing unloads
    // the library.
    ASSERT_EQ(DllUnregisterServer(), hr::Ok);
    DispatchObject* none = nullptr;
    EXPECT_EQ(createObject(QStringLiteral("TesmoorCtrls.IntegerCtrlM"), &window, &none),
              hr::InvalidClassString);
    EXPECT_FALSE(ClassRegistry::isRegistered(kDateCtrlM.clsid));
    EXPECT_FALSE(ClassRegistry::typeLibraryRegistered(kLibraryId, QStringLiteral("8.0")));
    freeUnusedLibraries();
    EXPECT_EQ(loadedLibraryCount(), 0);
}

TEST(Registration, EntersEachClassAsAControlUnderItsProgramId) {
    ASSERT_EQ(DllRegisterServer(), hr::Ok);
    QSettings file(ClassRegistry::filePath(), QSettings::IniFormat);
    for (const ClassIds* ids : {&kDateCtrlM, &kIntegerCtrlM, &kMoneyCtrlM}) {
        // Entries sit under CLSID/ followed by the braced, upper-case class id.
        const QString key =
            QStringLiteral("CLSID/") + ids->clsid.toString(QUuid::WithBraces).toUpper();
        EXPECT_EQ(file.value(key + QStringLiteral("/ProgID")).toString(),
                  QString::fromLatin1(ids->progId));
        EXPECT_TRUE(file.value(key + QStringLiteral("/Control")).toBool());
        EXPECT_TRUE(file.value(key + QStringLiteral("/ToolboxBitmap32"))
                        .toString()
                        .contains(QLatin1String(", 3000")));
        // classIdOf maps each program id back to its class id.
        EXPECT_EQ(ClassRegistry::classIdOf(QString::fromLatin1(ids->progId)), ids->clsid);
    }
    ASSERT_EQ(DllUnregisterServer(), hr::Ok);
}

TEST(ClassObjects, AreGivenForTheThreeClassesOnlyAndLocksKeepTheLibrary) {
    ClassFactory* factory = nullptr;
    // An unknown class id fails and leaves factory null.
    EXPECT_EQ(DllGetClassObject(QUuid::createUuid(), &factory), hr::ClassNotAvailable);
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(DllGetClassObject(kMoneyCtrlM.clsid, &factory), hr::Ok);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), hr::Ok);
    // A server lock alone keeps the library loaded until it is released.
    factory->lockServer(true);
    EXPECT_EQ(DllCanUnloadNow(), hr::False);
    factory->lockServer(false);
    EXPECT_EQ(DllCanUnloadNow(), hr::Ok);
    {
        DateCtrlM direct;  // controls made by the program count as well
        EXPECT_EQ(DllCanUnloadNow(), hr::False);
    }
    EXPECT_EQ(DllCanUnloadNow(), hr::Ok);
}

}  // namespace
