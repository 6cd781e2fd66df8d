% ─────────────────────────────────────────────────────────────────────────
% data.lp — data-source checks and the empty data source rd(0).
% A data source lacking a required attribute is a relaxable violation; the
% object is the data-source term.
% ─────────────────────────────────────────────────────────────────────────

% ── The empty data source (its row count is a text) ──────────────────────
data(rd(0)).
rawData(rd(0)).
attribute(rd(0),id,"0").
attribute(rd(0),name,"Empty Data").
attribute(rd(0),field,f(0,0)).
attribute(rd(0),rows,"0").
attribute(rd(0),dataLocation,"None").
attribute(rd(0),fileFormat,"None").

% ── Every data source ────────────────────────────────────────────────────
relaxable_violation("Data is missing an id",D) :- data(D), not attribute(D,id,_).
relaxable_violation("Data is missing a name",D) :- data(D), not attribute(D,name,_).
relaxable_violation("Data is missing a field",D) :- data(D), not attribute(D,field,_).
relaxable_violation("Data is missing a rows attribute",D) :- data(D), not attribute(D,rows,_).

% ── Raw data (read from a file) and transformed data (computed) ──────────
relaxable_violation("rawData exist but does not inherit the data class",D) :- rawData(D), not data(D).
relaxable_violation("transformedData exist but does not inherit the data class",D) :- transformedData(D), not data(D).
relaxable_violation("rawData is missing a dataLocation attribute",D) :- rawData(D), not attribute(D,dataLocation,_).
relaxable_violation("rawData is missing a fileFormat attribute",D) :- rawData(D), not attribute(D,fileFormat,_).
relaxable_violation("transformData is missing a originalData attribute",D) :- transformedData(D), not attribute(D,originalData,_).
relaxable_violation("transformData is missing a transformation attribute",D) :- transformedData(D), not attribute(D,transformation,_).
