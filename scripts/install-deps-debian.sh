#!/bin/sh
# Installs what building, rendering and testing need on Debian 12: compiler and CMake, the GL and EGL
# headers, Mesa's software OpenGL with EGL and GLX (no GPU needed) and its Vulkan drivers (lavapipe, the
# software one, under zink: the second GL implementation the tests run on), Xvfb for the GLX run, libpng,
# libjpeg, GoogleTest, ffmpeg for video in and out, and for the compatibility checks Python 3, the
# reference GLSL front end, the SPIR-V tools (the GPU cost on paper) and the Khronos GL registry (gl.xml),
# and the locale sources (a test builds a German locale of its own from them), nlohmann's JSON library for
# presets; for the live player GLFW, Dear ImGui, liblo (OSC) and RtMidi, and xdotool for its window tests,
# with Xorg's dummy driver and xrandr for its two-monitor test; Slurm and MUNGE for the render farm's
# one-node cluster test; clang-format for the layout check.
set -eu
packages="g++ cmake make pkg-config libegl-dev libgl-dev libegl-mesa0 libglx-mesa0 libgl1-mesa-dri mesa-vulkan-drivers xvfb libpng-dev libjpeg-dev libgtest-dev ffmpeg python3 glslang-tools spirv-tools khronos-api locales nlohmann-json3-dev libglfw3-dev libimgui-dev liblo-dev librtmidi-dev xdotool xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils slurmctld slurmd slurm-client munge clang-format"
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
$as_root apt-get install -y -qq --no-install-recommends $packages >/dev/null
