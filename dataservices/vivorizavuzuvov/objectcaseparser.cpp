#include "dataservices/vivorizavuzuvov/objectcaseparser.h"

#include "dataservices/vivorizavuzuvov/schemavalue.h"

HRESULT ObjectCaseParser::GetChildHandler(LONG id, SAXSchemaElementHandler** handler) {
  if (id != kRequestElement) return E_INVALIDARG;
  *handler = this;
  return S_OK;
}

HRESULT ObjectCaseParser::Start(LONG) {
  objectId_ = 0;
  caseName_.clear();
  return S_OK;
}

HRESULT ObjectCaseParser::Attribute(LONG id, const SAXSchemaValue& value) {
  switch (id) {
    case kObjectID:
      objectId_ = value.intVal;
      return S_OK;
    case kCaseName:
      caseName_ = ValueText(value);
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}
