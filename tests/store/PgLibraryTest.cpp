// libpq is loaded by the plant's record when first used, not at the start of
// every program that could use one. Alone in its executable: nothing else
// may have loaded it first.
#include "store/PgConnection.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace
{
bool Loaded()
{
    void* hLibrary = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
    if (hLibrary)
        dlclose(hLibrary);
    return hLibrary != nullptr;
}

TEST(PgLibrary, LoadedAtTheFirstUseOnly)
{
    EXPECT_FALSE(Loaded()) << "loaded before any use";
    std::string strError;
    EXPECT_TRUE(CPgConnection::ValidUri("postgresql://station@plant:5432/records", strError)) << strError;
    EXPECT_TRUE(Loaded());
    EXPECT_FALSE(CPgConnection::ValidUri("postgresql://host:notaport:/x?what=1", strError));
    EXPECT_FALSE(strError.empty()) << "libpq's own reason";
}
}  // namespace
