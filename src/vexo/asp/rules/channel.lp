% ─────────────────────────────────────────────────────────────────────────
% channel.lp — channel types, the three empty channels, the completion of
% every channel and the hard checks on channels.
%
% The completion offers each missing value as an optional choice; the rule
% against two values for one attribute keeps a value given in the input.
% ─────────────────────────────────────────────────────────────────────────

% ── Channel types ────────────────────────────────────────────────────────
channelType(numeric).
channelType(color).
channelType(shape).

% ── The empty channels, one per type ─────────────────────────────────────
channel(empty_nch,numeric).
channel(empty_cch,color).
channel(empty_sch,shape).
empty(channel(empty_nch,numeric)).
empty(channel(empty_cch,color)).
empty(channel(empty_sch,shape)).
shapeChannel(channel(empty_sch,shape)).

attribute(channel(empty_nch,numeric),fieldId,f(0,0)).
attribute(channel(empty_nch,numeric),dataId,rd(0)).
attribute(channel(empty_nch,numeric),label,"EMPTY").
attribute(channel(empty_nch,numeric),boundMin,"0").
attribute(channel(empty_nch,numeric),boundMax,"0").

attribute(channel(empty_cch,color),fieldId,f(0,0)).
attribute(channel(empty_cch,color),dataId,rd(0)).
attribute(channel(empty_cch,color),label,"EMPTY").
attribute(channel(empty_cch,color),boundMin,"0").
attribute(channel(empty_cch,color),boundMax,"0").

attribute(channel(empty_sch,shape),fieldId,f(0,0)).
attribute(channel(empty_sch,shape),dataId,rd(0)).
attribute(channel(empty_sch,shape),label,"EMPTY").
attribute(channel(empty_sch,shape),boundMin,"0").
attribute(channel(empty_sch,shape),boundMax,"0").

% ── Types: an untyped channel channel(C) gets exactly one type ───────────
1 { channel(C,T) : channelType(T) } 1 :- channel(C).

% Attributes written on the open form carry over to the typed form.
attribute(channel(C,T),NAME,VALUE) :- channel(C,T), attribute(channel(C),NAME,VALUE).

% A channel of the document is original in both forms.
original(channel(C)) :- original(channel(C,T)).
original(channel(C,T)) :- original(channel(C)), channel(C,T).

% ── Completion of every channel(C,T) ─────────────────────────────────────
% Label: the name of the channel's field.
{ attribute(channel(C,T),label,N) : attribute(F,name,N) } 1 :-
    channel(C,T), attribute(channel(C,T),fieldId,F), field(F).

% Data source: every data source that lists the channel's field.
attribute(channel(C,T),dataId,D) :-
    channel(C,T), attribute(channel(C,T),fieldId,F), field(F), data(D), attribute(D,field,F).

% Field: any field (the duplicate check leaves at most one).
{ attribute(channel(C,T),fieldId,f(D,F)) } :- channel(C,T), field(f(D,F)).

% Scale type: always linear.
1 { attribute(channel(C,T),scaleType,"LINEAR") } 1 :- channel(C,T).

% Discreteness, from the data type of the channel's field.
attribute(channel(C,T),discrete,0) :-
    channel(C,T), attribute(channel(C,T),fieldId,F), attribute(F,dataType,"FLOAT"),
    not attribute(channel(C,T),discrete,1).
attribute(channel(C,T),discrete,0) :-
    channel(C,T), attribute(channel(C,T),fieldId,F), attribute(F,dataType,"INTEGER"),
    not attribute(channel(C,T),discrete,1).
attribute(channel(C,T),discrete,1) :-
    channel(C,T), attribute(channel(C,T),fieldId,F), attribute(F,dataType,("STRING";"RAW";"BOOLEAN";"OBJECT")).
attribute(channel(C,T),discrete,0) :-
    channel(C,T), attribute(channel(C,T),fieldId,F), attribute(F,dataType,"DATETIME").
attribute(channel(C,T),discrete,0) :-
    empty(channel(C,T)), not attribute(channel(C,T),discrete,1).

% Bounds: the extremes of the channel's field; "0" as lower bound when the
% channel forces a zero origin.
{ attribute(channel(C,T),boundMin,MIN) } :-
    channel(C,T), attribute(channel(C,T),fieldId,F), field(F), attribute(F,fieldMin,MIN),
    not attribute(channel(C,T),forceZeroOrigin,true).
{ attribute(channel(C,T),boundMin,"0") } :-
    channel(C,T), attribute(channel(C,T),fieldId,F), field(F), attribute(F,fieldMin,_),
    attribute(channel(C,T),forceZeroOrigin,true).
{ attribute(channel(C,T),boundMax,MAX) } :-
    channel(C,T), attribute(channel(C,T),fieldId,F), field(F), attribute(F,fieldMax,MAX).

% A channel bound to the empty field with zero bounds is empty.
empty(channel(C,T)) :-
    attribute(channel(C,T),boundMin,"0"), attribute(channel(C,T),boundMax,"0"),
    attribute(channel(C,T),fieldId,f(0,0)).

% Shape palette: exactly one declared shape palette per shape channel.
1 { attribute(channel(C,shape),shapePaletteId,shapePalette(SP)) : shapePalette(SP) } 1 :- channel(C,shape).

% ── Hard checks ──────────────────────────────────────────────────────────
has_channel_type(C) :- channel(C,T), channelType(T).
violation("A channel C is missing a type",channel(C)) :- channel(C), not has_channel_type(C).
violation("Channel have zero or multiple types",C) :-
    channel(C,_), #count { T : channel(C,T), channelType(T) } != 1.
violation("Multiple empty channels with same type",channel(C2,T)) :-
    attribute(channel(C1,T),fieldId,f(0,0)), attribute(channel(C2,T),fieldId,f(0,0)), C1 != C2.
violation("Channel have duplicated attributes",V1) :-
    attribute(channel(C,T),NAME,V1), attribute(channel(C,T),NAME,V2),
    V1 != V2, V1 != undesired, V2 != undesired.
violation("Channel is missing a label",channel(C,T)) :- channel(C,T), not attribute(channel(C,T),label,_).
violation("Channel is missing a dataId",channel(C,T)) :- channel(C,T), not attribute(channel(C,T),dataId,_).
violation("Channel is missing a fieldId",channel(C,T)) :- channel(C,T), not attribute(channel(C,T),fieldId,_).
violation("Channel is missing a scaleType",channel(C,T)) :- channel(C,T), not attribute(channel(C,T),scaleType,_).
violation("Channel is missing a specification of discrete attribute",channel(C,T)) :-
    channel(C,T), not attribute(channel(C,T),discrete,_).
violation("Channel is missing a boundMin",channel(C,T)) :- channel(C,T), not attribute(channel(C,T),boundMin,_).
violation("Channel is missing a boundMax",channel(C,T)) :- channel(C,T), not attribute(channel(C,T),boundMax,_).
violation("Shape channel is missing a shapePaletteId",channel(C,shape)) :-
    channel(C,shape), not attribute(channel(C,shape),shapePaletteId,_).
