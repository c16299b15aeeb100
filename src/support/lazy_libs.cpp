// zlib and the C math library, opened when one of their functions is first
// called rather than by the dynamic loader at every start.  Most runs (help,
// version, the project checks) call neither, and each shared library that the
// loader maps costs a start as much as a good part of the program's own work.
//
// Each function of the two libraries that this program calls is defined here
// once, with the declaration of the library's own header, and calls the real
// one through a pointer looked up in that library's handle (never in the
// global scope, where the lookup would find these definitions again).  The
// program links neither library, so a call that is missing here shows as a
// library back in its dynamic section.

#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <math.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// As the dynamic loader reports a library it cannot load, with its status.
[[noreturn]] void CannotLoad(const char* what) {
    std::fprintf(stderr, "%s: error while loading shared libraries: %s\n", program_invocation_name, what);
    std::fflush(stderr);
    std::_Exit(127);
}

void* Open(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) CannotLoad(dlerror());
    return handle;
}

void* Zlib() {
    static void* const handle = Open("libz.so.1");
    return handle;
}

void* Libm() {
    static void* const handle = Open(LIBM_SO);
    return handle;
}

// frexp, ldexp and modf are the C library's as well; the linker would take
// them from the math library, which defines them too, and load it for them.
void* Libc() { return RTLD_NEXT; }

void* Symbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) CannotLoad(dlerror());
    return symbol;
}

}  // namespace

// Defines `name` with the parameters `params` (as the header declares them,
// `throws` being its noexcept clause, if any) to call the library's own.
#define TAVEL_LAZY(library, result, name, params, throws, args)                                \
    extern "C" result name params throws {                                                     \
        static const auto real = reinterpret_cast<result(*) params>(Symbol(library(), #name)); \
        return real args;                                                                      \
    }

#define TAVEL_Z(result, name, params, args) TAVEL_LAZY(Zlib, result, name, params, , args)

TAVEL_Z(const char*, zlibVersion, (void), ())
TAVEL_Z(const char*, zError, (int err), (err))
TAVEL_Z(uLong, adler32, (uLong adler, const Bytef* buf, uInt len), (adler, buf, len))
TAVEL_Z(uLong, crc32, (uLong crc, const Bytef* buf, uInt len), (crc, buf, len))
TAVEL_Z(uLong, crc32_combine, (uLong crc1, uLong crc2, z_off_t len2), (crc1, crc2, len2))
TAVEL_Z(int, deflate, (z_streamp strm, int flush), (strm, flush))
TAVEL_Z(uLong, deflateBound, (z_streamp strm, uLong sourceLen), (strm, sourceLen))
TAVEL_Z(int, deflateEnd, (z_streamp strm), (strm))
TAVEL_Z(int, deflateInit2_,
        (z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy, const char* version,
         int stream_size),
        (strm, level, method, windowBits, memLevel, strategy, version, stream_size))
TAVEL_Z(int, deflateSetDictionary, (z_streamp strm, const Bytef* dictionary, uInt dictLength),
        (strm, dictionary, dictLength))
TAVEL_Z(int, deflateSetHeader, (z_streamp strm, gz_headerp head), (strm, head))
TAVEL_Z(int, inflate, (z_streamp strm, int flush), (strm, flush))
TAVEL_Z(int, inflateEnd, (z_streamp strm), (strm))
TAVEL_Z(int, inflateGetHeader, (z_streamp strm, gz_headerp head), (strm, head))
TAVEL_Z(int, inflateInit2_, (z_streamp strm, int windowBits, const char* version, int stream_size),
        (strm, windowBits, version, stream_size))
TAVEL_Z(int, inflateSetDictionary, (z_streamp strm, const Bytef* dictionary, uInt dictLength),
        (strm, dictionary, dictLength))

#define TAVEL_M1(name) TAVEL_LAZY(Libm, double, name, (double x), noexcept, (x))
#define TAVEL_M2(name) TAVEL_LAZY(Libm, double, name, (double x, double y), noexcept, (x, y))

TAVEL_M1(acos)
TAVEL_M1(asin)
TAVEL_M1(atan)
TAVEL_M1(cos)
TAVEL_M1(cosh)
TAVEL_M1(exp)
TAVEL_M1(log)
TAVEL_M1(log10)
TAVEL_M1(sin)
TAVEL_M1(sinh)
TAVEL_M1(sqrt)
TAVEL_M1(tan)
TAVEL_M1(tanh)
TAVEL_M2(atan2)
TAVEL_M2(fmod)
TAVEL_M2(hypot)
TAVEL_M2(pow)

TAVEL_LAZY(Libc, double, frexp, (double x, int* exponent), noexcept, (x, exponent))
TAVEL_LAZY(Libc, double, ldexp, (double x, int exponent), noexcept, (x, exponent))
TAVEL_LAZY(Libc, double, modf, (double x, double* integral), noexcept, (x, integral))
