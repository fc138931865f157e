// Types of the imaging library interface: statuses, start-up records, encoder records and
// the opaque handles behind the wrapper classes.
#pragma once

#include "WinTypes.h"

namespace Gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
using DebugEventProc = void (*)(DebugEventLevel level, char* message);

struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
    void* NotificationHook;
    void* NotificationUnhook;
};

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    void* Value;
};

struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};

// The parameter that sets a JPEG encoder's quality: one ULONG, 0 to 100.
inline constexpr GUID EncoderQuality = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
inline constexpr ULONG EncoderParameterValueTypeLong = 4;
// The source's metadata a copy keeps: one ULONG, EncoderMetadataNone (the default),
// EncoderMetadataWithoutLocation or EncoderMetadataWithLocation. This platform's own.
inline constexpr GUID EncoderKeepMetadata = {
    0x6b1f3c2e, 0x5d47, 0x4a8e, {0x9a, 0x31, 0x27, 0xc4, 0x8e, 0x0b, 0x5f, 0x12}};
inline constexpr ULONG EncoderMetadataNone = 0;
inline constexpr ULONG EncoderMetadataWithoutLocation = 1;
inline constexpr ULONG EncoderMetadataWithLocation = 2;

// Opaque handles; the imaging stand-in keeps its state in classes derived from them.
class GpImage {};
class GpBitmap : public GpImage {};
class GpGraphics {};

} // namespace Gdiplus
