% ─────────────────────────────────────────────────────────────────────────
% rules.lp — the rule frame: relaxation of relaxable violations, derived
% selection atoms and the show list.
% ─────────────────────────────────────────────────────────────────────────

% ── Relaxation frame ─────────────────────────────────────────────────────
% Each relaxable violation that grounding can produce gets an external
% relaxed/2 atom; its value is set from outside (assumed false while
% checking, released while a core is minimised).
#external relaxed(ID,Obj) : relaxable_violation(ID,Obj).
:- relaxable_violation(ID,Obj), not relaxed(ID,Obj).

% ── Derived atoms ────────────────────────────────────────────────────────
warning_(P,Q,W) :- warning(P,Q), warning_weight(P,W).

interesting_channel(C,T) :- channel(C,T), attribute(_,_,channel(C,T)).
interesting_cpalette(P) :-
    colorPalette(P), interesting_channel(C,color),
    attribute(channel(C,color),colorPaletteId,colorPalette(P)).
interesting_spalette(shapePalette(P)) :-
    shapePalette(P),
    attribute(channel(C,shape),shapePaletteId,shapePalette(P)),
    attribute(mark(M,T),shape,channel(C,shape)).

interesting_attributes_using_channel(X1,X2,channel(C,T)) :- attribute(X1,X2,channel(C,T)), channel(C,T).
interesting_channel_attr(channel(C,T),X1,X2) :-
    attribute(channel(C,T),X1,X2), interesting_attributes_using_channel(_,_,channel(C,T)).
interesting_mark_attr(mark(M,T),X1,X2) :- attribute(mark(M,T),X1,X2), mark(M,T), X2 != undesired.
interesting_cpalette_attr(colorPalette(P),X1,X2) :- attribute(colorPalette(P),X1,X2), interesting_cpalette(P).
interesting_spalette_attr(shapePalette(P),X1,X2) :-
    attribute(shapePalette(P),X1,X2), interesting_spalette(shapePalette(P)).
interesting_description(warning,TEXT) :- warning(KEY,_), description(KEY,TEXT).
interesting_description(error,TEXT) :- relaxed(KEY,_), description(KEY,TEXT).

% ── Shown atoms → what the applicator reads ──────────────────────────────
#show attribute/3.
#show channel(C,T) : interesting_channel(C,T).
#show channel(C) : interesting_channel(C,T).
#show colorPalette(P) : interesting_cpalette(P).
#show shapePalette(P) : interesting_spalette(shapePalette(P)).
#show generated(channel(C,T)) : interesting_channel(C,T), not original(channel(C)).
#show mark/1.
#show mark/2.
#show original/1.
#show violation/2.
#show warning_/3.
#show suggested_mark/1.
#show concept/1.
#show empty/1.
#show exclusion_interpolation/1.
#show exclusion_colorPalette/2.
#show label_X_position/1.
#show label_Y_position/1.
#show label_Z_position/1.
#show.
