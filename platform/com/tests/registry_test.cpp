/*
 * Tests the per-user class registry file and object creation through it. A ClassEntry is
 * registered under each of its program ids and looked up in any case, and removal spares a name
 * another class has since taken. Type library entries are added and removed, and the failure codes
 * of createObject and registerServer are checked. The registry is one real file under
 * XDG_CONFIG_HOME shared by all tests, so each test unregisters what it registered. The permission
 * test loosens that file or its folder, then restores owner, ACL and modes 0700/0600 before
 * checking, so each case starts from a private registry.
 */
#include "platform/com/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "platform/base/safefile.h"
#include "platform/testsupport/otheruser.h"

using namespace platform::com;

namespace {

// The entry has three program ids: versioned, version-independent and one other. Its library path
// does not exist, so a create through it gets as far as loading and stops there with
// LibraryNotFound.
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

// Registering twice must not duplicate anything. Lookups use the three ids in different cases, and
// after removal the class, its names and its library are all gone.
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

// b registers Sample5.Thing after a, so once a is removed that name must still resolve to b.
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

// Each name fails at a different step. An unknown program id and an unparsable id give
// InvalidClassString, and a well-formed but unregistered id gives ClassNotRegistered. A registered
// class whose library is missing gives LibraryNotFound.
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
        // o starts non-null, so the check below shows createObject sets it to null on failure
        // rather than leaving it untouched.
        DispatchObject* o = reinterpret_cast<DispatchObject*>(1);
        EXPECT_EQ(createObject(c.name, nullptr, &o), c.expected) << c.name.toStdString();
        EXPECT_EQ(o, nullptr);
        EXPECT_FALSE(errorInfo().description.isEmpty());
    }
    // No failing path may leave a library loaded.
    EXPECT_EQ(loadedLibraryCount(), 0);
    ClassRegistry::unregisterClass(e);
}

// The registry names the libraries whose code is run: one another user may write, or that is
// theirs, or in a folder of theirs, would run their code as the user. Nothing is loaded through
// it then, and the refusal names the file and its owner. Wrong before: the library it named was
// loaded whoever the file or its folder belonged to.
bool ownGroupIsPrivate() {
    // A made-up stat for a folder owned by the user and the user's group with mode 0770. When
    // otherWriterOf sees no other writer, the own-group case expects no refusal; otherwise that
    // case is skipped.
    struct stat st {};
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
    st.st_mode = S_IFDIR | 0770;
    return platform::files::otherWriterOf(st) == platform::files::OtherWriter::None;
}

// Each case loosens the registry one way, then creates Sample.Thing. A registry still counted as
// the user's alone gives LibraryNotFound. Otherwise the result is AccessDenied, and its
// description names the path, user or group that is blamed. No case may load a library.
TEST(CreateObject, NothingIsLoadedThroughARegistryAnotherUserMayWrite) {
    const ClassEntry e = sample();
    const QString file = ClassRegistry::filePath();
    const QString folder = QFileInfo(file).absolutePath();
    // Both helpers assert inside a lambda, so a failure returns from that lambda only and the loop
    // goes on.
    const auto mode = [](const QString& path, mode_t m) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), m), 0);
    };
    // A gid of -1 leaves the group unchanged, as chown defines it.
    const auto owner = [](const QString& path, uid_t uid, gid_t gid = gid_t(-1)) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
    };
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void()> make;
        QString named;  // what the refusal names; "" when the registry is the user's alone
    } cases[] = {
        {"the user's alone", [] {}, QString()},
        {"a folder others may write", [&] { mode(folder, 0777); }, folder},
        {"a folder only the user's own group may write", [&] { mode(folder, 0770); }, QString()},
        {"a folder of another user's group that group may write",
         [&] {
             // The user stays the owner while the folder goes to group 65534, which the refusal
             // must name as nogroup.
             owner(folder, ::geteuid(), 65534);
             mode(folder, 0770);
         },
         QStringLiteral("nogroup")},
        {"a file others may write", [&] { mode(file, 0666); }, file},
        {"another user's file", [&] { owner(file, 65534); }, QStringLiteral("nobody")},
        {"another user's folder", [&] { owner(folder, 65534); }, QStringLiteral("nobody")},
        // An ACL's mask shows as the group bits, her own group's: the bits alone look safe.
        {"a file an ACL lets another user write",
         [&] {
             ASSERT_TRUE(testsupport::setAccessAcl(QFile::encodeName(file),
                                                   "u::rw g::- o::- u:65534:rw m::rw"));
         },
         QStringLiteral("nobody")},
        {"a folder an ACL lets another user's group write",
         [&] {
             ASSERT_TRUE(testsupport::setAccessAcl(QFile::encodeName(folder),
                                                   "u::rwx g::- o::- g:65534:rwx m::rwx"));
         },
         QStringLiteral("nogroup")},
        {"a file an ACL lets another user read only",
         [&] {
             // An ACL entry that only grants reading gives no one else write access, so this case
             // must not be refused.
             ASSERT_TRUE(testsupport::setAccessAcl(QFile::encodeName(file),
                                                   "u::rw g::- o::- u:65534:r m::r"));
         },
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Handing a file to a foreign uid takes root, so without root the cases involving another
        // user are skipped.
        if (!root && QByteArray(c.what).contains("another user")) continue;
        // The user's own group is one of the user's alone only where no one else is in it.
        if (QByteArray(c.what).contains("own group") && !ownGroupIsPrivate()) continue;
        // Made under an open umask, the registry is still the user's alone.
        const mode_t umask = ::umask(0);
        // The saved mask is put back right after, so only registerClass's own file creation runs
        // under umask 0.
        ASSERT_EQ(ClassRegistry::registerClass(e), hr::Ok);
        ::umask(umask);
        c.make();
        DispatchObject* o = nullptr;
        const HResult h = createObject(QStringLiteral("Sample.Thing"), nullptr, &o);
        const QString why = errorInfo().description;
        // Cleanup runs before any expectation. ACL entries are removed first, then owner and modes
        // are reset, so the next case starts private whatever this one did.
        for (const QString& path : {folder, file})
            ::removexattr(QFile::encodeName(path).constData(), "system.posix_acl_access");
        owner(folder, ::geteuid(), ::getegid());
        owner(file, ::geteuid(), ::getegid());
        mode(folder, 0700);
        mode(file, 0600);
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(loadedLibraryCount(), 0);
        if (c.named.isEmpty()) {
            EXPECT_EQ(h, hr::LibraryNotFound) << why.toStdString();
        } else {
            EXPECT_EQ(h, hr::AccessDenied) << why.toStdString();
            EXPECT_TRUE(why.contains(c.named)) << why.toStdString();
        }
    }
    ClassRegistry::unregisterClass(e);
}

// Entries are keyed by library id and version, so the check and the removal pass the same "8.0"
// that was registered.
TEST(ClassRegistry, TypeLibrariesAreEnteredAndRemovedByIdAndVersion) {
    TypeLibraryEntry t{QUuid::createUuid(), QStringLiteral("SampleLib"), QStringLiteral("8.0"),
                       QStringLiteral("/nowhere/libsample.so"), true};
    ASSERT_EQ(ClassRegistry::registerTypeLibrary(t), hr::Ok);
    EXPECT_TRUE(ClassRegistry::typeLibraryRegistered(t.libid, QStringLiteral("8.0")));
    ASSERT_EQ(ClassRegistry::unregisterTypeLibrary(t.libid, QStringLiteral("8.0")), hr::Ok);
    EXPECT_FALSE(ClassRegistry::typeLibraryRegistered(t.libid, QStringLiteral("8.0")));
}

// The library holding clearErrorInfo has no DllRegisterServer, so registerServer reports
// ErrorInLibrary naming that symbol. The loaded count must match the count taken before the call.
TEST(RegisterServer, ALibraryWithoutTheEntryPointOrNoLibraryAtAllIsReported) {
    // Any shared library that is no component: the one this layer itself lives in.
    const QString notAComponent = modulePathOf(reinterpret_cast<const void*>(&clearErrorInfo));
    ASSERT_FALSE(notAComponent.isEmpty());
    const int loaded = loadedLibraryCount();
    EXPECT_EQ(registerServer(notAComponent), hr::ErrorInLibrary);
    EXPECT_TRUE(errorInfo().description.contains(QLatin1String("DllRegisterServer")));
    // No component, so not kept loaded: nothing could ever ask it whether it may go.
    EXPECT_EQ(loadedLibraryCount(), loaded);
    // A path that does not exist fails earlier, with LibraryNotFound and the path in the
    // description.
    EXPECT_EQ(registerServer(QStringLiteral("/nowhere/libnothing.so")), hr::LibraryNotFound);
    EXPECT_TRUE(errorInfo().description.contains(QLatin1String("/nowhere")));
}

}  // namespace
