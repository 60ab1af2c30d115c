// The dictionary object of the platform (the scripting dictionary): string keys mapped to variants.
//
// IDictionary is the object's face for C++ callers; it derives from IDispatch, so scripting-style callers can
// use the same members by name through IDispatch::Invoke ("Add", "Count", "Item", "Exists", "Keys", "Items",
// "Remove", "RemoveAll"; dispids below).
//
// Keys: a key is a string (VT_BSTR) or a number (integers and reals of any width, compared by value). Strings
// compare by code units (binary compare, the dictionary's default mode); a string key never equals a numeric
// one. Entries keep the order in which they were added.
//
// Ownership: Add and put_Item copy the key and the value; get_Item, Keys and Items hand out copies that the
// caller clears. Objects are apartment-threaded.
#pragma once

#include "platform/com/com.h"

// "This key is already associated with an element of this collection" (run-time error 457).
constexpr HRESULT CTL_E_KEY_ALREADY_EXISTS = static_cast<HRESULT>(0x800A01C9u);
// "Element not found" (run-time error 32811): Remove of an absent key.
constexpr HRESULT CTL_E_ELEMENT_NOT_FOUND = static_cast<HRESULT>(0x800A802Bu);

constexpr DISPID DISPID_DICT_ITEM = 0;  // the default member
constexpr DISPID DISPID_DICT_ADD = 1;
constexpr DISPID DISPID_DICT_COUNT = 2;
constexpr DISPID DISPID_DICT_EXISTS = 3;
constexpr DISPID DISPID_DICT_ITEMS = 4;
constexpr DISPID DISPID_DICT_KEYS = 5;
constexpr DISPID DISPID_DICT_REMOVE = 6;
constexpr DISPID DISPID_DICT_REMOVEALL = 7;

struct IDictionary : IDispatch {
  // Adds a new entry. Fails with CTL_E_KEY_ALREADY_EXISTS (and thread error information with the message
  // above) when the key is present, E_INVALIDARG when the key is not a string or a number, E_POINTER for a
  // NULL argument.
  STDMETHOD(Add)(VARIANT* Key, VARIANT* Item) = 0;
  STDMETHOD(get_Count)(LONG* pCount) = 0;
  // Value under the key, copied into *pRetItem. An absent key gives an empty value with S_OK (the entry is
  // not created, unlike the scripting object).
  STDMETHOD(get_Item)(VARIANT* Key, VARIANT* pRetItem) = 0;
  // Sets (or adds) the value under the key.
  STDMETHOD(put_Item)(VARIANT* Key, VARIANT* pRetItem) = 0;
  STDMETHOD(Exists)(VARIANT* Key, VARIANT_BOOL* pExists) = 0;
  // All values / all keys in insertion order, as a VT_ARRAY|VT_VARIANT one-dimensional array with lower bound
  // 0 (empty dictionary: zero elements).
  STDMETHOD(Items)(VARIANT* pItemsArray) = 0;
  STDMETHOD(Keys)(VARIANT* pKeysArray) = 0;
  STDMETHOD(Remove)(VARIANT* Key) = 0;
  STDMETHOD(RemoveAll)() = 0;
};
GX_DECLARE_INTERFACE_IID(IDictionary, 0x42C642C1, 0x97E1, 0x11CF, 0x97, 0x8F, 0x00, 0xA0, 0x24, 0x63, 0xE0, 0x6F);

// Class identifier of Scripting.Dictionary.
inline constexpr CLSID CLSID_Dictionary = {0xEE09B103, 0x97E0, 0x11CF, {0x97, 0x8F, 0x00, 0xA0, 0x24, 0x63, 0xE0, 0x6F}};

// Creates an empty dictionary (the stand-in for creating CLSID_Dictionary for IDictionary). On success
// *ppDictionary holds one reference; on failure it is NULL and the result is E_POINTER or E_OUTOFMEMORY.
HRESULT CreateDictionary(IDictionary** ppDictionary);

// Add for a caller that lets go of the key and the item: into a dictionary made by CreateDictionary, a key and an
// item of a plain type (a string, a number, a date, a currency, a decimal, a boolean, an error code, empty or
// null; not by reference) are moved instead of copied, and *key and *item are left empty (VT_EMPTY) on success.
// Anything else is added as Add adds it (and stays the caller's). Results and error information are Add's; on
// failure *key and *item are untouched.
HRESULT DictionaryAddByMove(IDictionary* dictionary, VARIANT* key, VARIANT* item);

// Test hook: while set to a failure, CreateDictionary fails with it. Not thread-safe; tests only.
void SetDictionaryCreationFailureForTesting(HRESULT hr);
