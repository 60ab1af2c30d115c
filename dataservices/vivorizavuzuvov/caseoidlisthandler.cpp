#include "dataservices/vivorizavuzuvov/caseoidlisthandler.h"

#include "dataservices/vivorizavuzuvov/schemavalue.h"

HRESULT CaseOidListHandler::Start(LONG) {
  global_ = true;
  caseName_.clear();
  oids_.clear();
  return S_OK;
}

HRESULT CaseOidListHandler::Attribute(LONG id, const SAXSchemaValue& value) {
  switch (id) {
    case kGlobal:
      global_ = value.boolVal;
      return S_OK;
    case kCaseName:
      caseName_ = ValueText(value);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT CaseOidListHandler::ChildValue(LONG id, const SAXSchemaValue& value) {
  if (id != kOID) return E_INVALIDARG;
  oids_.push_back(value.intVal);
  return S_OK;
}
