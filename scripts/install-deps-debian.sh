#!/bin/sh
# Installs what building, rendering and testing need on Debian 12: compiler and CMake, GLEW, Mesa's
# software OpenGL with EGL (no GPU needed), libpng, libjpeg, GoogleTest, ffmpeg for video in and out,
# nlohmann's JSON library for presets; for the live player GLFW, Dear ImGui, liblo (OSC) and RtMidi, and
# Xvfb with xdotool for its window tests.
set -eu
packages="g++ cmake make pkg-config libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev libjpeg-dev libgtest-dev ffmpeg nlohmann-json3-dev libglfw3-dev libimgui-dev liblo-dev librtmidi-dev xvfb xdotool"
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
$as_root apt-get install -y -qq --no-install-recommends $packages >/dev/null
