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
#include <vector>

#include "dataservices/vivorizavuzuvov/main.h"
#include "dataservices/vivorizavuzuvov/sortedintegerset.h"
#include "globalinclude/saxschemaparser.h"

class CheckForCopyObjectCaseParser : public SAXSchemaParser {
 public:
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
  // An object whose check has begun (steps up to its attribute collections done) and goes on at `position`.
  struct PendingObject {
    LONG oid = 0;
    ComPtr<GXObject> object;
    LONG ancestor = -1;  // nearest requested ancestor
    LONG toCase = 0;
    ComPtr<IGXDBAttributeCollection> fromAttributes;
    LONG fromCount = 0;
    LONG position = 0;  // the last position taken up
    // A followed reference attribute whose objects are being checked: the scalar's value, or the vector's
    // values from index + 1 on.
    ComPtr<IGXDBAttribute> references;
    bool vector = false;
    LONG index = 0;
  };

  // Checks one requested object and, first at each followed reference, the objects it leads to; raises in `ex`.
  void CheckObject(GXComException& ex, LONG oid);
  // Marks the object checked, fetches it, finds its ancestor and cases, and puts it on the work list.
  void BeginObject(GXComException& ex, LONG oid);
  // The next object of `at`'s followed reference attribute (0 for none or not set); drops the attribute when
  // it has no more.
  static LONG NextReference(GXComException& ex, PendingObject& at);
  // Takes up `at`'s current position; true when a value there is set in both cases.
  static bool CheckPosition(GXComException& ex, PendingObject& at);
  // The OID of the object's nearest ancestor that was requested, -1 when none.
  LONG NearestRequestedAncestor(GXObject* object);
  // Whether the attribute at `index` (VT_EMPTY: its single value) is set in both cases.
  static bool SetInBoth(GXComException& ex, IGXDBAttribute* from, IGXDBAttribute* to, const VARIANT& index);
  void WriteAnswer(GXComException& ex);

  Main* service_;
  std::u16string multipleOids_;
  std::u16string fromCaseName_;
  std::u16string toCaseName_;
  SortedIntegerSet requested_;
  SortedIntegerSet result_;
  SortedIntegerSet checked_;          // for the whole request element
  std::vector<PendingObject> work_;   // the objects being checked, each reached from the one before
};
