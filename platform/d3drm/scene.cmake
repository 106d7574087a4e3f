# The scene side of retained mode: frames, mesh builders, meshes, faces,
# materials, lights, textures (BMP, PPM, DirectDraw surfaces) and ray picks.
set(KL_D3DRM_SCENE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/scene/bvh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/d3drm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/material_light.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/meshbuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/pick.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/ppm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scene/texture_surface.cpp)
# Textures made from surfaces read DirectDraw's pixels.
list(APPEND KL_D3DRM_DEPS kl_ddraw)
