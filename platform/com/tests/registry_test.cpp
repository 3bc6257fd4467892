#include "platform/com/registry.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace platform::com;

namespace {

ClassEntry sample() {
    ClassEntry e;
    e.clsid = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    e.description = QStringLiteral("Sample Control");
    e.progId = QStringLiteral("Sample.Thing.1");
    e.versionIndependentProgId = QStringLiteral("Sample.Thing");
    e.otherProgIds = {QStringLiteral("Sample5.Thing")};
    e.libraryPath = QStringLiteral("/nowhere/libsample.so");
    e.control = true;
    return e;
}

TEST(ClassRegistry, RegistersUnderEveryProgramIdAndUnregistersThemAll) {
    const ClassEntry e = sample();
    ASSERT_EQ(ClassRegistry::registerClass(e), hr::Ok);
    ASSERT_EQ(ClassRegistry::registerClass(e), hr::Ok);  // twice leaves one set
    EXPECT_TRUE(QFile::exists(ClassRegistry::filePath()));
    EXPECT_TRUE(ClassRegistry::filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    for (const char* p : {"Sample.Thing.1", "sample.thing", "SAMPLE5.THING"})
        EXPECT_EQ(ClassRegistry::classIdOf(QString::fromLatin1(p)), e.clsid) << p;
    EXPECT_EQ(ClassRegistry::libraryOf(e.clsid), e.libraryPath);
    EXPECT_EQ(ClassRegistry::progIdOf(e.clsid), e.progId);

    ASSERT_EQ(ClassRegistry::unregisterClass(e), hr::Ok);
    EXPECT_FALSE(ClassRegistry::isRegistered(e.clsid));
    EXPECT_TRUE(ClassRegistry::classIdOf(QStringLiteral("Sample.Thing")).isNull());
    EXPECT_TRUE(ClassRegistry::libraryOf(e.clsid).isEmpty());
}

TEST(ClassRegistry, AProgramIdTakenOverByAnotherClassSurvivesTheFirstOnesRemoval) {
    ClassEntry a = sample();
    ClassEntry b = sample();
    b.clsid = QUuid::fromString(QStringLiteral("{99999999-2222-3333-4444-555555555555}"));
    b.progId = QStringLiteral("Other.Thing");
    b.versionIndependentProgId.clear();
    b.otherProgIds = {QStringLiteral("Sample5.Thing")};
    ASSERT_EQ(ClassRegistry::registerClass(a), hr::Ok);
    ASSERT_EQ(ClassRegistry::registerClass(b), hr::Ok);
    ASSERT_EQ(ClassRegistry::unregisterClass(a), hr::Ok);
    EXPECT_EQ(ClassRegistry::classIdOf(QStringLiteral("Sample5.Thing")), b.clsid);
    ClassRegistry::unregisterClass(b);
}

TEST(CreateObject, ReportsUnknownNamesUnregisteredClassesAndMissingLibraries) {
    const ClassEntry e = sample();
    ClassRegistry::registerClass(e);
    const struct {
        QString name;
        HResult expected;
    } cases[] = {
        {QStringLiteral("No.Such.Thing"), hr::InvalidClassString},
        {QStringLiteral("{not a guid}"), hr::InvalidClassString},
        {QStringLiteral("{AAAAAAAA-2222-3333-4444-555555555555}"), hr::ClassNotRegistered},
        {QStringLiteral("Sample.Thing"), hr::LibraryNotFound},
    };
    for (const auto& c : cases) {
        DispatchObject* o = reinterpret_cast<DispatchObject*>(1);
        EXPECT_EQ(createObject(c.name, nullptr, &o), c.expected) << c.name.toStdString();
        EXPECT_EQ(o, nullptr);
        EXPECT_FALSE(errorInfo().description.isEmpty());
    }
    EXPECT_EQ(loadedLibraryCount(), 0);
    ClassRegistry::unregisterClass(e);
}

TEST(ClassRegistry, TypeLibrariesAreEnteredAndRemovedByIdAndVersion) {
    TypeLibraryEntry t{QUuid::createUuid(), QStringLiteral("SampleLib"), QStringLiteral("8.0"),
                       QStringLiteral("/nowhere/libsample.so"), true};
    ASSERT_EQ(ClassRegistry::registerTypeLibrary(t), hr::Ok);
    EXPECT_TRUE(ClassRegistry::typeLibraryRegistered(t.libid, QStringLiteral("8.0")));
    ASSERT_EQ(ClassRegistry::unregisterTypeLibrary(t.libid, QStringLiteral("8.0")), hr::Ok);
    EXPECT_FALSE(ClassRegistry::typeLibraryRegistered(t.libid, QStringLiteral("8.0")));
}

TEST(RegisterServer, ALibraryWithoutTheEntryPointOrNoLibraryAtAllIsReported) {
    // Any shared library that is no component: the one this layer itself lives in.
    const QString notAComponent = modulePathOf(reinterpret_cast<const void*>(&clearErrorInfo));
    ASSERT_FALSE(notAComponent.isEmpty());
    const int loaded = loadedLibraryCount();
    EXPECT_EQ(registerServer(notAComponent), hr::ErrorInLibrary);
    EXPECT_TRUE(errorInfo().description.contains(QLatin1String("DllRegisterServer")));
    // No component, so not kept loaded: nothing could ever ask it whether it may go.
    EXPECT_EQ(loadedLibraryCount(), loaded);
    EXPECT_EQ(registerServer(QStringLiteral("/nowhere/libnothing.so")), hr::LibraryNotFound);
    EXPECT_TRUE(errorInfo().description.contains(QLatin1String("/nowhere")));
}

}  // namespace
