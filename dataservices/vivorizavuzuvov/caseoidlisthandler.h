// CaseOidListHandler: what the element handlers of "CreateCase" and "SetGoverningCase" share. Their messages have
// the same shape: the simple element "OID" (number 0, integer content), listed in arrival order, inside the
// request element (number 1) with the attributes "Global" (number 2, boolean) and "CaseName" (number 3, string).
// The derived handler does the work in End.
#pragma once

#include <string>
#include <vector>

#include "dataservices/vivorizavuzuvov/main.h"
#include "globalinclude/saxschemaparser.h"

class CaseOidListHandler : public DefaultSAXSchemaElementHandler {
 public:
  enum : LONG { kOID = 0, kRequestElement = 1, kGlobal = 2, kCaseName = 3 };

  // Global true, no case name, no OIDs.
  HRESULT Start(LONG id) override;
  // Stores numbers 2 and 3 (the string as a copy); E_INVALIDARG for any other number.
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // Appends number 0 to the OID list; E_INVALIDARG for any other number.
  HRESULT ChildValue(LONG id, const SAXSchemaValue& value) override;

 protected:
  explicit CaseOidListHandler(Main* service) : service_(service) {}

  Main* service_;
  bool global_ = true;
  std::u16string caseName_;  // empty: none given
  std::vector<LONG> oids_;
};
