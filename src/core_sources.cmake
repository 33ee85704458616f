# The intro core's sources, relative to src/, in one list: the native luminax_core library and
# the DOS program both compile exactly these. The two generated files (the font table and the
# embedded song) come from tools/ and are added by whoever builds the list.
set(LUMINAX_CORE_SOURCES
  display/display.cpp
  display/kernel_set.cpp
  numbers/wave.cpp
  numbers/random.cpp
  drawing/text.cpp
  drawing/rings.cpp
  drawing/ball.cpp
  scenes/blur.cpp
  scenes/shading.cpp
  scenes/scroller.cpp
  scenes/blob_scene.cpp
  scenes/swarm_scene.cpp
  music/launcher.cpp
  state/pacing.cpp
  driver/driver.cpp)
