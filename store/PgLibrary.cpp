#include "store/PgLibrary.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <mutex>

namespace {

#ifndef _WIN32
// The soname Debian's libpq5 installs.
constexpr const char* LIBPQ = "libpq.so.5";

template <typename T> bool Bind(void* hLibrary, const char* pszName, T& pfn, std::string& strError)
{
    pfn = reinterpret_cast<T>(dlsym(hLibrary, pszName));
    if (!pfn)
        strError = std::string(LIBPQ) + " has no " + pszName;
    return pfn != nullptr;
}
#endif

}  // namespace

const CPgLibrary* CPgLibrary::Get(std::string& strError)
{
    static CPgLibrary library;
    static std::string strLoadError;
    static bool bLoaded = false;
    static std::once_flag once;
    std::call_once(once, [] { bLoaded = library.Load(strLoadError); });
    if (!bLoaded)
        strError = strLoadError;
    return bLoaded ? &library : nullptr;
}

bool CPgLibrary::Load(std::string& strError)
{
#ifdef _WIN32
#define QUORVEL_BIND(name, member) (m_pfn##member = &PQ##name) != nullptr
    (void)strError;
#else
    void* hLibrary = dlopen(LIBPQ, RTLD_NOW | RTLD_LOCAL);
    if (!hLibrary) {
        const char* pszError = dlerror();
        strError = pszError ? pszError : std::string("cannot load ") + LIBPQ;
        return false;
    }
#define QUORVEL_BIND(name, member) Bind(hLibrary, "PQ" #name, m_pfn##member, strError)
#endif
    return QUORVEL_BIND(conninfoParse, ConninfoParse) && QUORVEL_BIND(conninfoFree, ConninfoFree) &&
           QUORVEL_BIND(freemem, Freemem) && QUORVEL_BIND(connectdbParams, ConnectdbParams) &&
           QUORVEL_BIND(status, Status) && QUORVEL_BIND(setNoticeProcessor, SetNoticeProcessor) &&
           QUORVEL_BIND(finish, Finish) && QUORVEL_BIND(exec, Exec) && QUORVEL_BIND(execParams, ExecParams) &&
           QUORVEL_BIND(escapeIdentifier, EscapeIdentifier) && QUORVEL_BIND(errorMessage, ErrorMessage) &&
           QUORVEL_BIND(clear, Clear) && QUORVEL_BIND(resultStatus, ResultStatus) &&
           QUORVEL_BIND(ntuples, Ntuples) && QUORVEL_BIND(nfields, Nfields) && QUORVEL_BIND(getisnull, Getisnull) &&
           QUORVEL_BIND(getvalue, Getvalue) && QUORVEL_BIND(getlength, Getlength) &&
           QUORVEL_BIND(resultErrorMessage, ResultErrorMessage);
#undef QUORVEL_BIND
}
