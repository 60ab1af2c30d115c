// The identifiers of the component VIVORizavuzUvov that a host must know to load it: the class identifier of
// its class Main, its own dual interface IVIVORizavuzUvovMain (IDispatch with no methods of its own) and the
// identifier of its type library. A host creates Main through DllGetClassObject(CLSID_Main, ...) and asks it
// for IGXQDataService.
#pragma once

#include "platform/com/com.h"

struct IVIVORizavuzUvovMain : IDispatch {};

// clang-format off
GX_DECLARE_INTERFACE_IID(IVIVORizavuzUvovMain, 0x864753A0, 0x3F44, 0x48CA, 0x86, 0x1C, 0xB4, 0xD6, 0x0D, 0x8D, 0xDB, 0xC8);
inline constexpr CLSID CLSID_Main = {0xA6E5DD14, 0x754C, 0x4279, {0x8F, 0x4D, 0x84, 0x21, 0x48, 0x0C, 0x60, 0x25}};
inline constexpr GUID LIBID_VIVORizavuzUvov = {0x83FD95E4, 0xF538, 0x448E, {0xA6, 0x61, 0x56, 0x3D, 0x83, 0x09, 0xB3, 0x75}};
// clang-format on
