# Every outside library, found once. Targets here are named tv::<lib>.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Boost 1.81 lives beside Debian's default 1.74 packages.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)

function(tv_pkg name)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(tv::${name} ALIAS PkgConfig::${name})
endfunction()
tv_pkg(sqlite3 sqlite3)
tv_pkg(sodium libsodium)
tv_pkg(archive libarchive)
tv_pkg(icu icu-uc icu-i18n)
tv_pkg(brotli libbrotlidec)
tv_pkg(gtk gtk+-3.0)
tv_pkg(webkit webkit2gtk-4.1)
tv_pkg(gtk_layer_shell gtk-layer-shell-0)  # the pill on Wayland compositors that offer layer shell
tv_pkg(egl egl)  # only to keep the GL driver out of the program process
tv_pkg(appindicator ayatana-appindicator3-0.1)
tv_pkg(x11 x11 x11-xcb xcb xi xtst)  # x11-xcb: the server's resource mask, which Xlib keeps to itself
tv_pkg(xfixes xfixes)  # the tests' clipboard watcher follows the owner
tv_pkg(wayland wayland-client xkbcommon)
tv_pkg(pulse libpulse)
tv_pkg(secret libsecret-1)
tv_pkg(gcrypt libgcrypt)  # libsecret's session cipher, initialised by the program
tv_pkg(glib glib-2.0 gio-2.0 gio-unix-2.0)
tv_pkg(atspi atspi-2)  # the end-to-end tests press the pages' buttons
