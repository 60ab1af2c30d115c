// ObjectCaseParser: what the parsers of "AssignObjectCase" and "RemoveObjectCase" share. Each handles its request
// element (number 0) itself and keeps its two attributes, "ObjectID" (number 1, integer) and "CaseName" (number
// 2, string); the derived parser gives the schema table and does the work in End.
#pragma once

#include <string>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class ObjectCaseParser : public SAXSchemaParser {
 public:
  enum : LONG { kRequestElement = 0, kObjectID = 1, kCaseName = 2 };

  // The request element's handler is the parser itself; E_INVALIDARG for any other element.
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** handler) override;
  // ObjectID 0, no case name.
  HRESULT Start(LONG id) override;
  // Stores numbers 1 and 2 (the string as a copy); E_INVALIDARG for any other number.
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;

 protected:
  explicit ObjectCaseParser(Main* service) : service_(service) {}

  Main* service_;
  LONG objectId_ = 0;
  std::u16string caseName_;  // empty: none given
};
