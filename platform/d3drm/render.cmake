# The rendering side of retained mode: driver list, devices, viewports, the
# pipeline from frames to a render list, and the software rasteriser. The
# rasteriser is its own library (kl_d3drm_raster) so that it builds and is
# tested without the scene objects.
kl_module(NAME d3drm_raster
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/render/raster/rasterizer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render/raster/thread_pool.cpp
  DEPS kl_core Threads::Threads)
# The eight-lane pixel helpers are always inlined into AVX2 code, so the
# compilers' note that their vectors would be passed differently without
# AVX is moot.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/render/raster/rasterizer.cpp
  PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-Wno-psabi>")

set(KL_D3DRM_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render/driver_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/viewport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render/d3d_ddraw.cpp)
list(APPEND KL_D3DRM_DEPS kl_d3drm_raster kl_ddraw)
