% ─────────────────────────────────────────────────────────────────────────
% field.lp — field checks and the empty field f(0,0).
% A field lacking a required attribute is a relaxable violation; the object
% is the field term.
% ─────────────────────────────────────────────────────────────────────────

% ── The empty field ──────────────────────────────────────────────────────
field(f(0,0)).
attribute(f(0,0),id,"0").
attribute(f(0,0),name,"Empty Field").
attribute(f(0,0),unit,"NONE").
attribute(f(0,0),dataType,"INTEGER").
attribute(f(0,0),fieldMin,"0").
attribute(f(0,0),fieldMax,"0").
attribute(f(0,0),distinctCount,0).

% ── Required attributes (fieldAvg and categories are optional) ───────────
relaxable_violation("field is missing an id attribute",F) :- field(F), not attribute(F,id,_).
relaxable_violation("field is missing a name attribute",F) :- field(F), not attribute(F,name,_).
relaxable_violation("field is missing an unit attribute",F) :- field(F), not attribute(F,unit,_).
relaxable_violation("field is missing a dataType attribute",F) :- field(F), not attribute(F,dataType,_).
relaxable_violation("field is missing a fieldMin attribute",F) :- field(F), not attribute(F,fieldMin,_).
relaxable_violation("field is missing a fieldMax attribute",F) :- field(F), not attribute(F,fieldMax,_).
relaxable_violation("field is missing a distinctCount attribute",F) :- field(F), not attribute(F,distinctCount,_).
