# The rendering side of retained mode: driver list, devices, viewports, the
# pipeline from frames to a render list, and the software rasteriser. The
# rasteriser is its own library (kl_d3drm_raster) so that it builds and is
# tested without the scene objects.
set(KL_D3DRM_RENDER_SOURCES)
