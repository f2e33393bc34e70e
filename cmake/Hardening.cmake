# The hardening flags of Debian packages (dpkg-buildflags with hardening=+all): fortified
# library calls, stack protector, format checks, position-independent executables, and
# read-only relocations resolved at load time. Sanitizer builds bring their own checks and
# turn this off.
option(WENK_HARDENING "Build with the hardening flags of Debian packages" ON)

if(WENK_HARDENING AND NOT WENK_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Fortification needs an optimising build.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>" "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
