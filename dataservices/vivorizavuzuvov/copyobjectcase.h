// "CopyObjectCase": copies objects' values from one case into another.
//
//   <CopyObjectCase ObjectID="5" FromCaseName="Base" ToCaseName="Design"/>          object 5
//   <CopyObjectCase MultipleOIDs="12, 7,12" FromCaseName="..." ToCaseName="..."/>    7, then 12 (ObjectID ignored)
//   <CopyObjectCase FromCaseName="..." ToCaseName="..."/>      every "ProcessPlantEquipment" object
// "GoverningCase" (exactly so) as a case name stands for each object's own governing case. No answer. The first
// object that cannot be copied fails the request; the objects copied before it stay copied.
#pragma once

#include <string>

#include "dataservices/vivorizavuzuvov/main.h"
#include "dataservices/vivorizavuzuvov/sortedintegerset.h"
#include "globalinclude/saxschemaparser.h"

class CopyCaseParser : public SAXSchemaParser {
 public:
  enum : LONG { kCopyObjectCase = 0, kObjectID = 1, kMultipleOIDs = 2, kFromCaseName = 3, kToCaseName = 4 };
  explicit CopyCaseParser(Main* service) : service_(service) {}

  const SAXSchemaEntry* GetSchema() override;
  // The parser handles the request element itself.
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;
  HRESULT Start(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // At the end of the request element: copies the objects named (or every process-plant equipment).
  HRESULT End(LONG id) override;

 private:
  // Copies one object's values between the two cases; raises in `ex` when it cannot.
  void CopyObject(GXComException& ex, LONG oid);
  void CopyValues(GXComException& ex, GXObject* object);
  // The case id a case name stands for, for `object`.
  LONG ResolveCase(GXComException& ex, GXObject* object, const std::u16string& caseName,
                   std::u16string_view unknownCaseMessage);
  void CopyProcessPlantEquipment(GXComException& ex);

  Main* service_;
  LONG objectId_ = 0;
  std::u16string multipleOids_;
  std::u16string fromCaseName_;
  std::u16string toCaseName_;
  SortedIntegerSet oids_;
};
