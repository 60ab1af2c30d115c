// "CheckForCopyObjectCase": tells beforehand which objects a copy between two cases would override.
//
//   <CheckForCopyObjectCase MultipleOIDs="10, 11" FromCaseName="Base" ToCaseName="Design"/>
// An object is reported when one of its attributes (not followed on copy) is set in both cases; it is
// reported as its nearest ancestor among the requested objects when it has one. Objects referenced by
// attributes that are followed on copy are checked too, each object once.
// Answer: <CheckForCopyObjectCase><Object OID="11" CheckForOverride="True"/>...</CheckForCopyObjectCase>,
// in ascending OID order; empty when no OID is given.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "dataservices/vivorizavuzuvov/main.h"
#include "dataservices/vivorizavuzuvov/sortedintegerset.h"
#include "globalinclude/saxschemaparser.h"

inline constexpr std::u16string_view kReferencesTooDeep =
    u"Object references are nested more than %d levels deep; the check stops at object %d";

class CheckForCopyObjectCaseParser : public SAXSchemaParser {
 public:
  // How deep the check follows references from object to object (each level is one nested call). A deeper
  // chain fails with E_FAIL and kReferencesTooDeep instead of exhausting the thread's stack.
  static constexpr int kMaxReferenceDepth = 256;

  enum : LONG { kCheckForCopyObjectCase = 0, kMultipleOIDs = 1, kFromCaseName = 2, kToCaseName = 3 };
  explicit CheckForCopyObjectCaseParser(Main* service) : service_(service) {}

  const SAXSchemaEntry* GetSchema() override;
  // The parser handles the request element itself.
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;
  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: checks every requested object and writes the answer.
  HRESULT End(LONG id) override;

 private:
  // Checks one object (and, first, the objects its followed references lead to); raises in `ex`.
  void CheckObject(GXComException& ex, LONG oid);
  // The OID of the object's nearest ancestor that was requested, -1 when none.
  LONG NearestRequestedAncestor(GXObject* object);
  // Whether the attribute at `index` (VT_EMPTY: its single value) is set in both cases.
  static bool SetInBoth(GXComException& ex, IGXDBAttribute* from, IGXDBAttribute* to, const VARIANT& index);
  void CheckReferencedObjects(GXComException& ex, IGXDBAttribute* attribute, bool vector);
  void WriteAnswer(GXComException& ex);

  Main* service_;
  std::u16string multipleOids_;
  std::u16string fromCaseName_;
  std::u16string toCaseName_;
  SortedIntegerSet requested_;
  SortedIntegerSet result_;
  std::unordered_set<LONG> checked_;  // for the whole request
  int depth_ = 0;                     // objects being checked, one inside the other
};
