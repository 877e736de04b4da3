# Every third-party library the program, its tests and benchmarks use. On
# Windows the codecs come from the cross-built static set that
# scripts/windows-deps makes (see cmake/mingw-w64.cmake).

find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# Shaping and subsetting the stamp's font; fontconfig finds fonts on Linux
# (Windows looks in its fonts folder).
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
if(NOT WIN32)
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
endif()

# Hashing, AES and random bytes: the system's CNG on Windows, libcrypto elsewhere.
add_library(sealwick_crypto INTERFACE)
if(WIN32)
  target_link_libraries(sealwick_crypto INTERFACE bcrypt)
else()
  find_package(OpenSSL REQUIRED)
  target_link_libraries(sealwick_crypto INTERFACE OpenSSL::Crypto)
endif()

if(WIN32)
  # HarfBuzz's CMake build compiles some sources into both its static
  # libraries (the main one as one amalgam); the copies are the same code.
  target_link_options(PkgConfig::HARFBUZZ INTERFACE -Wl,--allow-multiple-definition)
  # The static libtiff target does not carry the codecs it was built with.
  set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    JPEG::JPEG PkgConfig::DEFLATE ZLIB::ZLIB)
endif()
