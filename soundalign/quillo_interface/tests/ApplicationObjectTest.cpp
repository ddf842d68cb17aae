// Loading the script interface into a process that already has a Qt application object keeps
// that object, and unloading the library leaves it in place.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

// The build's output folder: KITRO_BIN_DIR when set, else the folder of this test program, which
// the build puts beside the libraries.
std::string BinaryFolder() {
    const char* folder = std::getenv("KITRO_BIN_DIR");
    return folder != nullptr ? std::string(folder)
                             : QCoreApplication::applicationDirPath().toStdString();
}

TEST(ApplicationObjectTest, LibraryKeepsTheHostsApplicationObject) {
    QCoreApplication* const hostApplication = QCoreApplication::instance();
    ASSERT_NE(hostApplication, nullptr);
    const std::string library = BinaryFolder() + "/libSoundalignQuilloInterface.so";

    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    EXPECT_EQ(QCoreApplication::instance(), hostApplication);
    ASSERT_EQ(::dlclose(handle), 0);
    EXPECT_EQ(QCoreApplication::instance(), hostApplication);
}

} // namespace
