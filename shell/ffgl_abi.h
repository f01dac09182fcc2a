// The FFGL 2 binary interface as hosts see it: the value union, result codes, function codes,
// capability and parameter-type codes and the structs that travel through plugMain.
// Written from the documented ABI; layouts are checked by static_asserts below.
#ifndef ZUB_SHELL_FFGL_ABI_H
#define ZUB_SHELL_FFGL_ABI_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ffgl {

using FFUInt32 = std::uint32_t;
using FFResult = std::uint32_t;

// Exactly two members: anything more could change how an ABI passes it by value.
union FFMixed {
  FFUInt32 UIntValue;
  void* PointerValue;
};

inline constexpr FFResult FF_SUCCESS = 0;
inline constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
inline constexpr FFResult FF_TRUE = 1;
inline constexpr FFResult FF_FALSE = 0;

inline constexpr FFUInt32 FF_INPUT_NOTINUSE = 0;
inline constexpr FFUInt32 FF_INPUT_INUSE = 1;

enum FunctionCode : FFUInt32 {
  FF_GET_INFO = 0,
  FF_INITIALISE_RETIRED = 1,
  FF_DEINITIALISE = 2,
  FF_PROCESS_FRAME_RETIRED = 3,
  FF_GET_NUM_PARAMETERS = 4,
  FF_GET_PARAMETER_NAME = 5,
  FF_GET_PARAMETER_DEFAULT = 6,
  FF_GET_PARAMETER_DISPLAY = 7,
  FF_SET_PARAMETER = 8,
  FF_GET_PARAMETER = 9,
  FF_GET_PLUGIN_CAPS = 10,
  FF_INSTANTIATE_RETIRED = 11,
  FF_DEINSTANTIATE_RETIRED = 12,
  FF_GET_EXTENDED_INFO = 13,
  FF_PROCESS_FRAME_COPY_RETIRED = 14,
  FF_GET_PARAMETER_TYPE = 15,
  FF_GET_INPUT_STATUS = 16,
  FF_PROCESS_OPENGL = 17,
  FF_INSTANTIATE_GL = 18,
  FF_DEINSTANTIATE_GL = 19,
  FF_SET_TIME = 20,
  FF_CONNECT = 21,
  FF_DISCONNECT = 22,
  FF_RESIZE = 23,
  FF_GET_NUM_PARAMETER_ELEMENTS = 31,
  FF_GET_PARAMETER_USAGE = 32,
  FF_GET_PLUGIN_SHORT_NAME = 33,
  FF_INITIALISE_V2 = 34,
  FF_GET_PARAMETER_ELEMENT_NAME = 35,
  FF_GET_PARAMETER_ELEMENT_VALUE = 36,
  FF_SET_PARAMETER_ELEMENT_VALUE = 37,
  FF_SET_BEATINFO = 38,
  FF_SET_HOSTINFO = 39,
  FF_SET_SAMPLERATE = 40,
  FF_GET_RANGE = 41,
  FF_GET_THUMBNAIL = 42,
  FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
  FF_GET_FILE_PARAMETER_EXTENSION = 44,
  FF_GET_PARAMETER_VISIBILITY = 45,
  FF_GET_PARAMETER_EVENTS = 46,
  FF_GET_NUM_ELEMENT_SEPARATORS = 47,
  FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
  FF_ENABLE_PLUGIN_CAP = 49,
  FF_GET_PARAM_GROUP = 50,
  FF_GET_PARAM_DISPLAY_NAME = 51,
};

enum PluginType : FFUInt32 { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

enum Capability : FFUInt32 {
  FF_CAP_SET_TIME = 5,
  FF_CAP_MINIMUM_INPUT_FRAMES = 10,
  FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
  FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

enum ParameterType : FFUInt32 {
  FF_TYPE_BOOLEAN = 0,
  FF_TYPE_EVENT = 1,
  FF_TYPE_STANDARD = 10,
  FF_TYPE_OPTION = 11,
  FF_TYPE_TEXT = 100,
};

inline constexpr FFUInt32 FF_USAGE_STANDARD = 0;

struct PluginInfoStruct {
  FFUInt32 APIMajorVersion;
  FFUInt32 APIMinorVersion;
  char PluginUniqueID[4];  // not NUL-terminated
  char PluginName[16];     // not NUL-terminated when 16 characters long
  FFUInt32 PluginType;
};

struct PluginExtendedInfoStruct {
  FFUInt32 PluginMajorVersion;
  FFUInt32 PluginMinorVersion;
  const char* Description;
  const char* About;
  FFUInt32 FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
  FFUInt32 ParameterNumber;
  FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
  float bpm;
  float barPhase;
};

struct SetHostinfoStruct {
  const char* name;
  const char* version;
};

struct RangeStruct {
  float min;
  float max;
};

struct GetRangeStruct {
  FFUInt32 parameterNumber;
  RangeStruct range;
};

struct StringBufferStruct {
  char* address;
  FFUInt32 maxToWrite;
};

struct GetStringStruct {
  FFUInt32 parameterNumber;
  StringBufferStruct stringBuffer;
};

struct GetThumbnailStruct {
  FFUInt32 width;
  FFUInt32 height;
  void* rgbaPixelBuffer;
};

struct FFGLViewportStruct {
  FFUInt32 x;
  FFUInt32 y;
  FFUInt32 width;
  FFUInt32 height;
};

struct FFGLTextureStruct {
  FFUInt32 Width;
  FFUInt32 Height;
  FFUInt32 HardwareWidth;
  FFUInt32 HardwareHeight;
  FFUInt32 Handle;
};

struct ProcessOpenGLStruct {
  FFUInt32 numInputTextures;
  FFGLTextureStruct** inputTextures;
  FFUInt32 HostFBO;
};

struct ParameterElementStruct {  // codes 35, 36, 44, 48
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
};

struct SetParameterElementValueStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
  FFMixed NewParameterValue;
};

struct ParamEventStruct {
  FFUInt32 ParameterNumber;
  std::uint64_t eventFlags;
};

struct GetParamEventsStruct {
  FFUInt32 numEvents;
  ParamEventStruct* events;
};

using PluginMainFunc = FFMixed (*)(FFUInt32 functionCode, FFMixed inputValue, void* instanceID);
using LogCallbackFunc = void (*)(const char* message);
using SetLogCallbackFunc = void (*)(LogCallbackFunc callback);

static_assert(sizeof(FFMixed) == sizeof(void*));
static_assert(sizeof(PluginInfoStruct) == 32);
static_assert(sizeof(SetBeatinfoStruct) == 8);
static_assert(sizeof(GetRangeStruct) == 12);
static_assert(sizeof(FFGLViewportStruct) == 16);
static_assert(sizeof(FFGLTextureStruct) == 20);
static_assert(offsetof(SetParameterStruct, NewParameterValue) == sizeof(void*));
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 2 * sizeof(void*));
static_assert(offsetof(GetStringStruct, stringBuffer) == sizeof(void*));

// Float values travel as their IEEE-754 bit pattern in UIntValue.
inline FFUInt32 FloatBits(float value) {
  FFUInt32 bits;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float BitsToFloat(FFUInt32 bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace ffgl

#endif
