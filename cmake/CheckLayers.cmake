# The include check of the layering, run as a test: cmake -DROOT=<source root> -P CheckLayers.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PelorinLayers.cmake)
if(NOT ROOT)
    message(FATAL_ERROR "CheckLayers.cmake needs -DROOT=<source root>")
endif()
pelorin_check_includes(${ROOT})
