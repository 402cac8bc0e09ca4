// The guard of an office's database (office_guard.h): one function of a
// superuser's, fired before every statement that changes what the
// database holds (ddl_command_start) and after it (ddl_command_end).
#include "tools/zulinst/office_guard.h"

namespace zul::zulinst {

namespace {

// The function's body, for the role `role`. Before a statement: the
// office's role (logged in as, or become) may send only the storage's
// statements; REINDEX is named too, for servers that fire event triggers
// for it. After one: whatever the statement made in pg_class is a plain,
// logged table (or its index or its positions' sequence) that neither
// inherits nor is inherited from, not a partition: a table made otherwise
// would read rows that are not the file's, or lose them at a crash and on
// the standby. The office's role is named, not numbered: a dump restored
// on another cluster, whose roles have other numbers, keeps its guard.
std::string Body(const std::string& role) {
  return R"(
DECLARE
  made record;
BEGIN
  IF ')" +
         role + R"(' NOT IN (session_user, current_user) THEN
    RETURN;
  END IF;
  IF tg_event = 'ddl_command_start' THEN
    IF tg_tag NOT IN ('CREATE TABLE', 'CREATE INDEX', 'DROP TABLE', 'REINDEX') THEN
      RAISE EXCEPTION 'the office''s role % may not run % in its database: it may run only the statements of the suite''s storage ()" +
         kStorageStatements + R"()', session_user, tg_tag
        USING ERRCODE = 'insufficient_privilege',
        HINT = 'zulinst server-office keeps the office''s tables as its programs make them; a server administrator changes them';
    END IF;
    RETURN;
  END IF;
  FOR made IN
    SELECT c.oid::regclass AS name FROM pg_event_trigger_ddl_commands() d
      JOIN pg_class c ON d.classid = 'pg_class'::regclass AND c.oid = d.objid
      WHERE c.relkind NOT IN ('r', 'i', 'S') OR c.relpersistence <> 'p' OR c.relispartition
        OR EXISTS (SELECT 1 FROM pg_inherits i WHERE i.inhrelid = c.oid OR i.inhparent = c.oid)
  LOOP
    RAISE EXCEPTION 'the office''s role % may make only plain tables, as the suite''s storage makes them: % is not one', session_user, made.name
      USING ERRCODE = 'insufficient_privilege';
  END LOOP;
END
)";
}

}  // namespace

std::string GuardStatements(const std::string& role) {
  const std::string schema = kGuardSchema;
  std::string sql = "BEGIN; CREATE SCHEMA IF NOT EXISTS " + schema + "; REVOKE ALL ON SCHEMA " +
                    schema + " FROM PUBLIC; CREATE OR REPLACE FUNCTION " + schema +
                    ".office_ddl() RETURNS event_trigger LANGUAGE plpgsql SET search_path = "
                    "pg_catalog, pg_temp AS $guard$" +
                    Body(role) + "$guard$; REVOKE ALL ON FUNCTION " + schema +
                    ".office_ddl() FROM PUBLIC;";
  for (const char* event : {"start", "end"}) {
    const std::string trigger = schema + "_" + event;
    sql += " DROP EVENT TRIGGER IF EXISTS " + trigger + "; CREATE EVENT TRIGGER " + trigger +
           " ON ddl_command_" + event + " EXECUTE FUNCTION " + schema +
           ".office_ddl(); ALTER EVENT TRIGGER " + trigger + " ENABLE ALWAYS;";
  }
  return sql + " COMMIT";
}

std::string GuardStandsQuery(const std::string& role) {
  const std::string schema = kGuardSchema;
  return "SELECT count(*) = 2 FROM pg_event_trigger t JOIN pg_proc p ON p.oid = t.evtfoid "
         "JOIN pg_namespace n ON n.oid = p.pronamespace JOIN pg_roles r ON r.oid = p.proowner "
         "WHERE t.evtname = '" +
         schema +
         "_' || substr(t.evtevent, 13) AND t.evtevent IN ('ddl_command_start', "
         "'ddl_command_end') AND t.evtenabled = 'A' AND n.nspname = '" +
         schema + "' AND p.proname = 'office_ddl' AND r.rolsuper AND p.prosrc = $guard$" +
         Body(role) + "$guard$";
}

std::string GuardSchemaQuery() {
  return std::string(
             "SELECT pg_get_userbyid(n.nspowner), r.rolsuper FROM pg_namespace n JOIN pg_roles r "
             "ON r.oid = n.nspowner WHERE n.nspname = '") +
         kGuardSchema + "'";
}

}  // namespace zul::zulinst
