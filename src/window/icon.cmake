# The window icon's drawing as a library of its own: the window shows the
# icon, and the desktop's and Windows' icon files are exported from the same
# code. Included by the top-level build and by the Windows icon tool, which
# is built apart for the machine that builds.
add_library(zelt_icon STATIC ${CMAKE_CURRENT_LIST_DIR}/icon.cpp)
target_include_directories(zelt_icon PUBLIC ${CMAKE_CURRENT_LIST_DIR})
