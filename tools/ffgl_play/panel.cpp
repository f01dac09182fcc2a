// The parameter panel: Dear ImGui over the effect, or in the controls' window beside previews of the output
// and the input, built from the plugin's own parameter table.
#include "platform/gl_api.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "tools/ffgl_play/player.h"
#include "tools/ffgl_render/parameter_table.h"

namespace zub::play {

namespace {

constexpr float kPanelWidth = 430;
constexpr float kNameColumn = 104;
constexpr float kControlWidth = 150;

// The previews are premultiplied pictures: drawn as such over the panel, not as straight colour.
void PremultipliedBlend(const ImDrawList*, const ImDrawCmd*) {
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// A texture as ImGui names it.
ImTextureID TextureId(GLuint texture) {
  return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
}

}  // namespace

bool PanelWantsKeyboard() {
  return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
}

void Player::InitPanel() {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the panel's layout is fixed; nothing to remember
  ImGui::StyleColorsDark();
  ImGui_ImplGlfw_InitForOpenGL(controls_ ? controls_ : window_, true);
  ImGui_ImplOpenGL3_Init("#version 410 core");
}

void Player::ShutdownPanel() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
}

void Player::FeedPanelKeys() {
  // This version of the panel library reads a key's state once a frame: a press and a release within one
  // frame would leave no trace, so each key changes at most once a frame and the rest wait their turn.
  std::array<int, kKeyEvents> fed{};
  size_t fedCount = 0;
  while (keyCount_ > 0) {
    const KeyEvent& event = keyEvents_[keyHead_];
    if (std::find(fed.begin(), fed.begin() + static_cast<std::ptrdiff_t>(fedCount), event.key) !=
        fed.begin() + static_cast<std::ptrdiff_t>(fedCount)) {
      break;
    }
    fed[fedCount++] = event.key;
    ImGui_ImplGlfw_KeyCallback(controls_ ? controls_ : window_, event.key, event.scancode, event.action, event.mods);
    keyHead_ = (keyHead_ + 1) % kKeyEvents;
    --keyCount_;
  }
}

void Player::RenderPanel() {
  int width = width_, height = height_;
  if (controls_) {
    // The output's commands are sent before the other context reads their textures.
    glFlush();
    glfwMakeContextCurrent(controls_);
    glfwGetFramebufferSize(controls_, &width, &height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  FeedPanelKeys();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  if (showPanel_) DrawPanel(static_cast<float>(height));
  if (controls_) DrawPreviews();
  ImGui::Render();
  glViewport(0, 0, width, height);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (controls_) {
    glfwSwapBuffers(controls_);
    glfwMakeContextCurrent(window_);
  }
}

void Player::DrawPreviews() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(kPanelWidth, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, display.x - kPanelWidth), display.y), ImGuiCond_Always);
  ImGui::Begin("Output and input", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
  // Both pictures fit the column, one above the other.
  const float across = ImGui::GetContentRegionAvail().x;
  const float each = std::max(1.0f, ImGui::GetContentRegionAvail().y / 2 - 2 * ImGui::GetTextLineHeightWithSpacing());
  auto preview = [&](const char* label, GLuint texture, int width, int height) {
    ImGui::Text("%s %dx%d", label, width, height);
    const float scale = std::min(across / width, each / height);
    ImGui::GetWindowDrawList()->AddCallback(PremultipliedBlend, nullptr);
    // GL's rows go up, ImGui's down.
    ImGui::Image(TextureId(texture), ImVec2(width * scale, height * scale), ImVec2(0, 1), ImVec2(1, 0));
    ImGui::GetWindowDrawList()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  };
  preview(options_.render.overInput ? "output (over the input)" : "output", Shown().colourTexture(), width_, height_);
  preview("input", inputTexture_.name(), inputWidth_, inputHeight_);
  ImGui::End();
}

void Player::PrintLayout(const std::string& name) {
  if (!options_.printLayout || layoutPrinted_) return;
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  std::printf("layout %s %d %d %d %d\n", name.c_str(), static_cast<int>(min.x), static_cast<int>(min.y),
              static_cast<int>(max.x - min.x), static_cast<int>(max.y - min.y));
}

void Player::DrawParameter(size_t index) {
  const host::ParameterInfo& p = host_->parameters()[index];
  const std::string& shown = p.displayName.empty() ? p.name : p.displayName;
  ImGui::PushID(static_cast<int>(index));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(shown.c_str());
  ImGui::SameLine(kNameColumn);
  ImGui::SetNextItemWidth(kControlWidth);
  float value = values_[index];
  const auto id = static_cast<ffgl::FFUInt32>(index);
  if (p.isOption()) {
    int current = 0;
    for (size_t e = 0; e < p.optionValues.size(); ++e) {
      if (p.optionValues[e] == value) current = static_cast<int>(e);
    }
    const char* preview = current < static_cast<int>(p.optionLabels.size()) ? p.optionLabels[current].c_str() : "";
    if (ImGui::BeginCombo("##v", preview)) {
      for (size_t e = 0; e < p.optionLabels.size() && e < p.optionValues.size(); ++e) {
        if (ImGui::Selectable(p.optionLabels[e].c_str(), static_cast<int>(e) == current)) {
          Send(id, p.optionValues[e]);
          Log("panel: " + p.name + " = " + p.optionLabels[e]);
        }
      }
      ImGui::EndCombo();
    }
  } else if (p.type == ffgl::FF_TYPE_BOOLEAN) {
    bool on = value > 0.5f;
    if (ImGui::Checkbox(on ? "on###v" : "off###v", &on)) {
      Send(id, on ? 1.0f : 0.0f);
      Log("panel: " + p.name + (on ? " = on" : " = off"));
    }
  } else if (p.type == ffgl::FF_TYPE_STANDARD) {
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", render::ShownDecimals(p));
    if (ImGui::SliderFloat("##v", &value, p.min, p.max, format, ImGuiSliderFlags_AlwaysClamp)) Send(id, value);
    // Every move is sent; the log gets the value the slider was let go at.
    if (ImGui::IsItemDeactivatedAfterEdit()) Log("panel: " + p.name + " = " + render::ShownValue(p, values_[index]));
  } else {
    ImGui::TextDisabled("(%s)", host::ParameterTypeName(p.type).c_str());
  }
  PrintLayout(p.name);
  if (!midiPorts_.empty() && (p.isOption() || p.type == ffgl::FF_TYPE_BOOLEAN || p.type == ffgl::FF_TYPE_STANDARD)) {
    ImGui::SameLine(kPanelWidth - 62);
    const MidiMapping* mapping = midiMap_.ForParameter(p.name);
    char label[32];
    if (midiMap_.learning() == p.name) {
      std::snprintf(label, sizeof label, "move...");
    } else if (mapping) {
      std::snprintf(label, sizeof label, "CC%d/%d", mapping->control, mapping->channel);
    } else {
      std::snprintf(label, sizeof label, "learn");
    }
    if (ImGui::SmallButton(label)) {
      if (midiMap_.learning() == p.name) {
        midiMap_.CancelLearn();
      } else {
        midiMap_.Learn(p.name);
      }
    }
  }
  ImGui::PopID();
}

void Player::DrawPanel(float height) {
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(kPanelWidth, height), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(controls_ ? 1.0f : 0.78f);
  if (panelTitle_.empty()) {
    panelTitle_ = host_->identity().name + " [" + host_->identity().id + "]" + (controls_ ? "" : "  (Tab hides)");
  }
  ImGui::Begin(panelTitle_.c_str(), nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
  ImGui::Text("%.1f fps  %dx%d   input %.1f fps", outputRate_, width_, height_, input_->Rate());
  ImGui::Text("plugin CPU %.2f ms   GPU %.2f ms", cpuAverage_, gpuAverage_);
  const float graphTop = std::max({*std::max_element(cpuMs_.values.begin(), cpuMs_.values.end()),
                                   *std::max_element(gpuMs_.values.begin(), gpuMs_.values.end()), 1.0f});
  ImGui::PlotLines("CPU ms", cpuMs_.values.data(), History::kLength, cpuMs_.next, nullptr, 0, graphTop,
                   ImVec2(kPanelWidth - 100, 36));
  ImGui::PlotLines("GPU ms", gpuMs_.values.data(), History::kLength, gpuMs_.next, nullptr, 0, graphTop,
                   ImVec2(kPanelWidth - 100, 36));
  ImGui::PlotLines("frame ms", frameMs_.values.data(), History::kLength, frameMs_.next, nullptr, 0,
                   std::max(100.0f, graphTop), ImVec2(kPanelWidth - 100, 36));
  ImGui::Text("%.1f bpm", beat_.bpm());
  ImGui::SameLine();
  if (ImGui::SmallButton("tap (T)")) beat_.Tap(HostSeconds());
  if (recording_) {
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(1, 0.3f, 0.3f, 1), "REC %lld", recordedFrames_);
  }
  DrawPresets();
  ImGui::Separator();
  for (size_t i = 0; i < values_.size(); ++i) DrawParameter(i);
  layoutPrinted_ = layoutPrinted_ || options_.printLayout;
  if (options_.printLayout) std::fflush(stdout);
  ImGui::Separator();
  ImGui::TextUnformatted("Log");
  ImGui::BeginChild("log", ImVec2(0, 110), true);
  for (const std::string& line : log_) ImGui::TextUnformatted(line.c_str());
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace zub::play
