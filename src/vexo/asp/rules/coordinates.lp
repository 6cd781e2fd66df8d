% ─────────────────────────────────────────────────────────────────────────
% coordinates.lp — one coordinate system per visualization, among those that
% all its mark kinds allow, and the longitude/latitude convention of
% geographic marks.
% ─────────────────────────────────────────────────────────────────────────

% ── Coordinate systems each mark kind supports ───────────────────────────
mark_coord(sector,"POLAR").
mark_coord(candle,"CARTESIAN").
mark_coord(flow,"CARTESIAN").
mark_coord(parallel,"CARTESIAN").
mark_coord(partition,"CARTESIAN").
mark_coord(partition,"POLAR").

coord_system("CARTESIAN").
coord_system("POLAR").
coord_system("GEO").

has_mark_coord(K) :- mark_coord(K,_).
allows_coord(K,C) :- mark_coord(K,C).
% Kinds without their own facts → cartesian and geographic.
allows_coord(K,"CARTESIAN") :- mark(_,K), not has_mark_coord(K).
allows_coord(K,"GEO") :- mark(_,K), not has_mark_coord(K).

% A sector among marks that allow no polar system is drawn as a chart of
% its own (a pie beside their axes): it then allows their cartesian system.
allows_coord(sector,"CARTESIAN") :- mark(_,sector), mark(_,K), K != sector, not mark_coord(K,"POLAR").

coord_blocked(V,C) :- viz(V), coord_system(C), mark(_,K), not allows_coord(K,C).
viable_coord(V,C) :- viz(V), coord_system(C), not coord_blocked(V,C).

% Exactly one viable system; a given viable value counts as the chosen one.
1 { attribute(V,coordinates,C) : viable_coord(V,C) } 1 :- viz(V).

violation("Can't mix coordinate systems",viz(V)) :-
    viz(V), attribute(V,coordinates,C1), attribute(V,coordinates,C2), C1 != C2.

% ── Geographic convention: x = longitude, y = latitude ───────────────────
is_longitude_channel(C,T) :- channel(C,T), attribute(channel(C,T),fieldId,F), attribute(F,name,"longitude").
is_latitude_channel(C,T) :- channel(C,T), attribute(channel(C,T),fieldId,F), attribute(F,name,"latitude").

has_geo_pair(M,K) :-
    mark(M,K),
    spatial(R1), attribute(mark(M,K),R1,channel(C1,T1)), is_longitude_channel(C1,T1),
    spatial(R2), attribute(mark(M,K),R2,channel(C2,T2)), is_latitude_channel(C2,T2).

relaxable_violation("geo_x_must_be_longitude",mark(M,K)) :-
    viz(V), attribute(V,coordinates,"GEO"), has_geo_pair(M,K),
    attribute(mark(M,K),x,channel(C,T)), not is_longitude_channel(C,T).
relaxable_violation("geo_y_must_be_latitude",mark(M,K)) :-
    viz(V), attribute(V,coordinates,"GEO"), has_geo_pair(M,K),
    attribute(mark(M,K),y,channel(C,T)), not is_latitude_channel(C,T).

description("geo_x_must_be_longitude","When the coordinate system is GEO and the dataset contains both longitude and latitude fields, the x channel must use the longitude field. The standard geographic convention is x=longitude (east-west) and y=latitude (north-south). Swapping them causes deck.gl to receive invalid latitude values outside the -90 to 90 range.").
description("geo_y_must_be_latitude","When the coordinate system is GEO and the dataset contains both longitude and latitude fields, the y channel must use the latitude field. The standard geographic convention is x=longitude (east-west) and y=latitude (north-south). Swapping them causes deck.gl to receive invalid latitude values outside the -90 to 90 range.").
